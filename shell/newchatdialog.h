#pragma once

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class Timer;

// The dialog that creates a group (a name and at least one member picked from the people of the
// user's chats and a server search) or a channel (a name and an optional description). Accepted
// with the new chat's identifier in createdId. It is opened only through open(), which gives it to
// the account signed in now: it closes with that account.
class NewChatDialog : public QDialog
{
    Q_OBJECT
public:
    struct Candidate {
        QString id;
        QString name;
        QString username;
        QString avatarUrl;
    };

    // Shows the dialog without blocking (deleted when it closes); created runs with the new chat's
    // identifier once the service has made it.
    static NewChatDialog *open(int kind, QWidget *parent, std::function<void(const QString &id)> created = {});
    ~NewChatDialog() override;

    const int kind; // 0 group, 1 channel
    QString createdId;

    // For tests and automation.
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *searchField() const { return m_search; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QListWidget *memberList() const { return m_list; }
    QLabel *statusLine() const { return m_status; }
    QPushButton *createButton() const { return m_create; }
    const QHash<QString, Candidate> &candidates() const { return people; }

    void create();
    void searchServer();

private:
    NewChatDialog(int kind, QWidget *parent);
    void rebuild();
    void ticked(QListWidgetItem *item);
    QString searchText() const;

    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_create = nullptr;
    QHash<QString, Candidate> people;
    QSet<QString> selected;
    Timer *searchTimer = nullptr;
};
