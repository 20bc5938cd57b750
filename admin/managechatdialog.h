#pragma once

// The window in which an owner or administrator manages one group or channel: a section list on
// the left, one page per section on the right (details, type and links, settings, member
// permissions, topics, administrators, ban list; each offered only to those holding its right)
// and a status line under the pages reporting every request.
//
// Pages are built once with the dialog from copies of the chat; handlers keep copies of what
// they act on, since the rows may be rebuilt while a question or the rights editor they opened
// is up. Every id goes into a path through pathSegment.

#include "core/model.h"
#include "core/reply.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

class ManageChatDialog : public QDialog
{
    Q_OBJECT
public:
    ~ManageChatDialog() override;

    // The one way to the dialog: shows it over parent's window without waiting, owned by the
    // account signed in now, and deletes it when it closes.
    static ManageChatDialog *open(QWidget *parent, const QString &chatId);
    // Automation: shows the dialog on a section row without blocking, saves a picture of it to
    // path 3000 ms later and closes it.
    static void grabPage(QWidget *parent, const QString &chatId, const QString &path, int row);
    // The rights of one administrator of chat, in a window-modal dialog shown without waiting.
    static QDialog *editAdmin(QWidget *parent, const Chat &chat, const Person &admin);
    // Adds people (subscribers of a channel) to the chat, in a window-modal dialog shown without
    // waiting.
    static void addMembers(QWidget *parent, const QString &chatId);

    // Shared by the pages.
    // The page frame: a title, then what the caller adds to *body (then a stretch), or a stretch.
    static QScrollArea *makePage(const QString &title, QBoxLayout **body = nullptr);
    static QLabel *heading(const QString &text, QWidget *parent);
    static QLabel *mutedLabel(const QString &text, QWidget *parent);
    // A round avatar of size x size logical pixels (device pixel ratio 2).
    static QPixmap avatarPixmap(const QString &url, const QString &name, const QString &colorKey, int size);
    // May the user of chat use the admin right? The owner always; an admin holding it.
    static bool canManage(const Chat &chat, int right);
    static QString manageStyleSheet();

    // Reports a success: shows text, reloads the chat list, clears text after 3000 ms if it is
    // still shown.
    void flash(const QString &text);

private:
    ManageChatDialog(QWidget *parent, const QString &chatId);
    void addSection(const QString &icon, const QString &title, QWidget *page);
    // "/chats/<id>" followed by tail; empty when the id cannot go into a path.
    QString chatPath(const QString &tail = {}) const;
    // Sends one request of a page; a completion after the dialog is gone does nothing. A failure
    // shows its error text in the status line unless failed is given.
    void send(const QString &verb, const QString &path, const QJsonObject &body,
              std::function<void(const Reply &)> ok, std::function<void(const Reply &)> failed = {});
    void showError(const Reply &reply);

    QWidget *infoPage();
    QWidget *typePage();
    QWidget *settingsPage();
    QWidget *membersPage();
    QWidget *topicsPage();
    QWidget *adminsPage();
    QWidget *bansPage();

    void changePhoto();
    void uploadPhoto(const QString &file);
    void saveInfo();
    void confirmDelete(const Chat &chat);
    void repaintPhoto(const Chat &chat);
    void fillTopics();
    void createTopic();
    void askTopicIcon(const QString &name);
    void renameTopic(const Chat &topic);
    void deleteTopic(const Chat &topic);
    void fillAdmins();
    void appointAdmin();
    void demoteAdmin(const Person &person);
    void fillBans();
    void unban(const QString &userId);

    // A row opened the rights editor: the rows are not made again while it is up (its user edits
    // what the row showed), but once it has closed.
    void holdRowsWhileOpen(QDialog *editor);
    enum Fill { FillAdmins = 1, FillTopics = 2 };
    bool deferFill(Fill which);


    QString chatId;
    QListWidget *nav = nullptr;
    QStackedWidget *pages = nullptr;
    QLabel *status = nullptr;
    QLabel *avatar = nullptr;
    QString photoUrl;
    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *descriptionEdit = nullptr;
    QVBoxLayout *adminList = nullptr;
    QVBoxLayout *banList = nullptr;
    QVBoxLayout *topicList = nullptr;
    // The administrator rows: who is listed in which role, and what the rows show now.
    QStringList adminRowsKey;
    Chat adminChat;
    QHash<QString, Person> adminPeople;
    int heldRows = 0;
    int pendingFills = 0;
};
