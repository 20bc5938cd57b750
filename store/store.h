#pragma once

#include "core/clock.h"
#include "core/model.h"
#include "store/folder.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

struct Reply;

// The comment thread under one message lives in Store::history under "c:<chat>:<message>".
QString commentsKey(const QString &chatId, const QString &parentMessageId);
// True for a key made by commentsKey: a "c:" prefix and exactly three ':'-separated parts
// (empty ones count). Fills the outputs that are not null only on success.
bool splitCommentsKey(const QString &key, QString *chatId, QString *parentMessageId);

// The client-side state of the signed-in user's chats. Every view reads the public members
// directly and repaints on the signals; everything runs on the GUI thread.
//
// The implementation is split by concern: store.cpp (state, lookups, order, merge, reset),
// storeloading.cpp, storehub.cpp, storedrafts.cpp, storesending.cpp, storeactions.cpp.
class Store : public QObject
{
    Q_OBJECT
public:
    static Store *instance();
    ~Store() override;

    Person me;
    QString myPhone;
    QList<Chat> chats;                          // always in chat order (sortChats)
    QHash<QString, QString> contactNames;       // user id -> the name the user saved
    QHash<QString, QString> nameAliases;        // name as sent / "@username" -> saved name
    QList<Folder> folders;
    QHash<QString, QList<Chat>> topics;         // group id -> its topics (general topic id == group id)
    QHash<QString, QList<Message>> history;     // chat id or comments key -> oldest first, pending last
    QSet<QString> historyComplete;
    QSet<QString> loadingOlder;
    QHash<QString, QHash<QString, qint64>> typing; // chat id -> user id -> deadline (ms since epoch)
    Timer typingTimer;
    QHash<QString, qint64> draftEditedAt;
    QHash<QString, QString> pendingDrafts;
    Timer draftTimer;
    Timer draftNotice; // chatsChanged owed for drafts typed since it was last sent
    QHash<QString, QString> lastReadSent;

    // Lookups: pointers and references are valid until the store next changes.
    const Chat *chat(const QString &id) const;
    Chat *findChat(const QString &id);
    const QList<Message> &messages(const QString &key) const;
    QString myId() const;
    QString displayName(const QString &name) const;
    QString draft(const QString &chatId) const;
    QStringList typingNames(const QString &chatId) const;

    // The histories views show (MessageView::setChat says so). A chat that no view shows keeps
    // only its newest page in memory: opening it loads that page again anyway, and scrolling up
    // the older ones; so a long day of arriving messages does not pile up in chats nobody reads.
    void viewOpened(const QString &key);
    void viewClosed(const QString &key);
    bool isShown(const QString &key) const { return m_shown.contains(key); }
    // A view that follows a chat's newest messages (read at the bottom while a busy group runs on
    // all evening) keeps only the newest of them: the older ones load again as it scrolls up.
    // Drops the oldest confirmed messages down to keep and says so; comment threads keep theirs.
    void trimFollowed(const QString &key, qsizetype keep);

    // A stamp of the last change to a history other than newer messages put at its end. A view
    // that built its rows at one stamp and finds the same one knows that the messages it holds
    // are still the first ones of the list, unchanged.
    quint64 reshapedAt(const QString &key) const { return m_reshapedAt.value(key); }

    void removeMessage(const QString &key, const QString &messageId);
    void upsertMessage(const QString &key, const Message &message, bool replaceLocal);
    void clear();
    void applyContactNames(Chat &chat);
    void recountGroupUnread(const QString &groupId);
    void sortChats();

    // Loading
    void loadMe();
    void loadChats();
    void loadContactNames();
    void loadFolders();
    void loadTopics(const QString &groupId);
    void loadMessages(const QString &key);
    void loadOlder(const QString &chatId);

    // Hub events
    void onHubEvent(const QString &target, const QJsonArray &arguments);

    // Drafts and typing
    void setDraft(const QString &chatId, const QString &text);
    // The same for an edit typed in the input: stored and queued for upload at once, but the views
    // hear of it (chatsChanged) only once typing pauses, not on every keystroke.
    void typeDraft(const QString &chatId, const QString &text);
    void flushDrafts();
    void sweepTyping();

    // Sending
    void send(const QString &key, const QString &text, bool silent, const QString &effect);
    void editMessage(const QString &key, const QString &messageId, const QString &text);
    void deleteMessage(const QString &key, const QString &messageId, bool forAll);
    void toggleReaction(const QString &key, const QString &messageId, const QString &emoji);

    // Chat actions and folders
    void markRead(const QString &key);
    void readAll(const QString &chatId);
    void setArchived(const QString &chatId, bool archived);
    void setMuted(const QString &chatId, bool muted);
    void setPinned(const QString &chatId, bool pinned);
    void deleteChat(const QString &chatId);
    void clearHistory(const QString &chatId);
    void leave(const QString &chatId);
    void createChannel(const QString &name, const QString &description,
                       std::function<void(const QString &)> done);
    void createGroup(const QString &name, const QStringList &memberIds,
                     std::function<void(const QString &)> done);
    void saveFolder(Folder folder);

Q_SIGNALS:
    void chatsChanged();
    void topicsChanged(const QString &groupId);
    void foldersChanged();
    void meChanged();
    void messagesChanged(const QString &chatId);
    void typingChanged(const QString &chatId);
    void remoteDraft(const QString &chatId, const QString &text);
    void incoming(const Chat &chat, const Message &message);
    void effectArrived(const QString &chatId, const QString &messageId, const QString &effect,
                       bool mine);
    void problem(const QString &text);
    // A pending message or comment withdrawn because it did not go, as it leaves the list (before
    // the messagesChanged and problem of its withdrawal): content is what was sent, editedText the
    // words of an edit made while it was pending (else empty), so that whoever prepared it can give
    // it back to the user.
    void sendFailed(const QString &key, const QString &content, const QString &editedText);
    // The account left (clear()): whatever others keep of it goes too.
    void cleared();

private:
    Store();

    // A completion that runs only while the account it was sent for is still the current one:
    // answers that arrive after clear() belong to the previous account and are dropped.
    std::function<void(const Reply &)> forThisAccount(std::function<void(const Reply &)> fn);

    // The list of a history to change, made empty when there is none; every write goes through
    // one of these two, which note the change for reshapedAt. loadedFor gives null for a history
    // never loaded (an empty list made for it would pass for its loaded history).
    QList<Message> &listFor(const QString &key);
    QList<Message> *loadedFor(const QString &key);
    void reshaped(const QString &key) { m_reshapedAt[key] = ++m_reshapes; }
    // Drops the oldest confirmed messages of a chat no view shows, down to keep; true when some went.
    bool trimUnshown(const QString &key, qsizetype keep);
    bool trimOldest(const QString &key, qsizetype keep);
    Chat *groupChat(const QString &groupId);
    void applyRemoteDraft(Chat &chat, const QString &chatId, const QString &fromDevice,
                          const QString &draft);
    void traceDraft(const QString &line) const;
    bool storeDraft(const QString &chatId, const QString &text);
    void actionReply(const Reply &reply);
    void removeChatReply(const QString &chatId, const Reply &reply);
    void creationReply(const Reply &reply, const std::function<void(const QString &)> &done);
    void fetchFolders();
    void finishRestSend(const QString &key, const QString &localId, const Reply &reply);
    // Pending messages edited or withdrawn before the service confirmed them. The echo still
    // carries the text that went out, so these remember it to recognise the echo and to apply
    // the user's change to the confirmed copy.
    bool settleWithdrawnEcho(const QString &key, const Message &message);

    void onReceiveMessage(const QJsonObject &event);
    void onMessageEdited(const QJsonObject &event);
    void onMessageDeleted(const QJsonObject &event);
    void onMessageReacted(const QJsonObject &event);
    void onMessagePinned(const QJsonObject &event);
    void onChatStateChanged(const QJsonObject &event);
    void onChatRead(const QJsonObject &event);
    void onMessageRead(const QJsonObject &event);
    void onTyping(const QJsonObject &event, bool started);
    void onUserPresence(const QString &userId, bool online);
    void onUserUpdated(const QJsonObject &event);
    void onComment(const QJsonObject &event, bool isNew);
    void onCommentDeleted(const QJsonObject &event);
    void onCommentReacted(const QJsonObject &event);

    struct PendingEdit
    {
        QString sentContent;   // what went to the service
        QString content;       // what the user made of it since
        QString text;
    };
    struct Withdrawn
    {
        QString key;
        QString localId;
        QString content;
        bool forAll = false;
    };

    QHash<QString, PendingEdit> m_pendingEdits;  // local id -> edit made before confirmation
    QList<Withdrawn> m_withdrawn;                // pending messages deleted before confirmation
    // Kept past clear(), so that a stamp never comes back for a list a view built from before.
    QHash<QString, quint64> m_reshapedAt;
    quint64 m_reshapes = 0;
    QHash<QString, QString> m_draftTokens;       // chat id -> access token the draft was typed under
    QHash<QString, int> m_shown;                 // key -> views showing it
};
