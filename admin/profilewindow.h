#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The profile of a chat or a person, as a window of its own next to the main window.
class ProfileWindow : public QWidget
{
    Q_OBJECT
public:
    static ProfileWindow *showChat(QWidget *parent, const QString &chatId);
    static ProfileWindow *showUser(QWidget *parent, const QString &userId);

    QString shownChatId() const { return chatId; }
    QString shownUserId() const { return userId; }

Q_SIGNALS:
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

private:
    explicit ProfileWindow(QWidget *parent);
    static ProfileWindow *the(QWidget *parent);
    void fillChat(const QString &id);
    void fillUser(const QString &id);
    void applyStyle();
    void present();

    QString chatId;
    QString userId;
    QLabel *name = nullptr;
    QLabel *line = nullptr;
    QLabel *about = nullptr;
    QPushButton *write = nullptr;
    int serial = 0;
};
