#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>

struct Chat;
class QLineEdit;
class QListWidget;

// The chooser of a forward's target: the user's chats filtered by title as they type, and an
// optional caption sent before the forwarded messages.
class ForwardDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ForwardDialog(QWidget *parent = nullptr);
    ~ForwardDialog() override;

    void rebuild(const QString &filter);
    QString caption() const;

    // The chosen chat; empty until the user chooses.
    QString chatId;

private:
    friend class TestChatActions;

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
