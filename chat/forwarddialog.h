#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>

#include <functional>

struct Chat;
class QLineEdit;
class QListWidget;

// The chooser of a forward's target: the user's chats filtered by title as they type, and an
// optional caption sent before the forwarded messages. Opened only through pick.
class ForwardDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens over from's window without waiting; chosen runs once with the chat and the caption
    // when the user picks a chat, and never when the dialog closes otherwise (Esc, the account
    // ending) or from is gone. The dialog belongs to the account signed in now.
    static ForwardDialog *pick(QWidget *from, std::function<void(const QString &chatId, const QString &caption)> chosen);
    ~ForwardDialog() override;

    void rebuild(const QString &filter);
    QString caption() const;

    // The chosen chat; empty until the user chooses.
    QString chatId;

private:
    friend class TestChatActions;

    explicit ForwardDialog(QWidget *parent);
    void choose();
    QIcon avatarIcon(const QString &chatId, const QString &avatar, const QString &title, const QString &colorKey);
    QIcon chatIcon(const Chat &c, const QString &me);
    void pictureArrived(const QString &url);

    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
    QLineEdit *captionField = nullptr;
    // Avatars painted once per dialog: refiltering on every keystroke only looks them up.
    QHash<QString, QIcon> icons;
    QHash<QString, QSet<QString>> waiting; // picture URL still loading -> chats drawn with initials
};
