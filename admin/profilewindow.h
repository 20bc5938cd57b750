#pragma once

#include "ui/modalcard.h"

class InfoPanel;

// The profile of a chat or a person: a card over the main window holding one InfoPanel. A
// top-level window has at most one; asking again replaces the shown target.
class ProfileWindow : public ModalCard
{
    Q_OBJECT
public:
    static ProfileWindow *showChat(QWidget *anchor, const QString &chatId);
    static ProfileWindow *showUser(QWidget *anchor, const QString &userId);
    // The anchor window's profile window, made and shown when there is none; raised and focused.
    static ProfileWindow *ensure(QWidget *anchor);
    ~ProfileWindow() override;

    QString shownChatId() const;
    QString shownUserId() const;

    InfoPanel *panel = nullptr;

Q_SIGNALS:
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ProfileWindow(QWidget *parent);
};
