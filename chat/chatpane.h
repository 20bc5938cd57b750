#pragma once

#include "core/model.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class CallBar;

// The right-hand pane: one chat's header, its messages and the input line, or the greeting
// while no chat is open.
class ChatPane : public QWidget
{
    Q_OBJECT
public:
    explicit ChatPane(QWidget *parent = nullptr);

    // Shows that chat (a topic's group is followed); an empty id shows the greeting.
    void openChat(const QString &chatId);
    // Opens the chat when another one is shown, then brings the message into view.
    void openMessage(const QString &chatId, const QString &messageId);
    QString currentChatId() const { return chatId; }
    // What is in front: the topic being read in a group with topics, else the chat itself.
    QString shownConversation() const { return currentKey.isEmpty() ? chatId : currentKey; }

    void startReply(const Message &message);
    void startEdit(const Message &message);
    void removeMessage(const Message &message);
    void forwardMessages(const QList<Message> &messages);

    // The chat shown, empty when none. Read directly by the main window.
    QString chatId;

Q_SIGNALS:
    void closedByEsc();
    void infoAsked();
    void profileAsked(const QString &userId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows one conversation of the open chat: the chat itself, or one of its group's topics.
    void showConversation(const QString &key);
    void rebuildTopics();
    void rebuild();
    void refreshHeader();
    void submit();
    void applyStyle();

    QStackedWidget *stack = nullptr;
    QLabel *greeting = nullptr;
    QWidget *conversation = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    QWidget *topicStrip = nullptr;
    QHBoxLayout *topicRow = nullptr;
    QListWidget *list = nullptr;
    QLabel *barLabel = nullptr;
    CallBar *callBar = nullptr;
    QLineEdit *input = nullptr;
    QPushButton *sendButton = nullptr;
    // The conversation shown: chatId, or a topic of it when the group has topics.
    QString currentKey;
    QString replyToId;
    QString editingId;
    QString pendingMessageId;
};
