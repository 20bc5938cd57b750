#include "store/store.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/reply.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "platform/network.h"
#include "store/storepaths.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <vector>

QString commentsKey(const QString &chatId, const QString &parentMessageId)
{
    return QStringLiteral("c:") + chatId + QLatin1Char(':') + parentMessageId;
}

bool splitCommentsKey(const QString &key, QString *chatId, QString *parentMessageId)
{
    if (!key.startsWith(QLatin1String("c:")))
        return false;
    const QStringList parts = key.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return false;
    if (chatId)
        *chatId = parts.at(1);
    if (parentMessageId)
        *parentMessageId = parts.at(2);
    return true;
}

namespace {

// Invalid times sort before every valid one; two invalid times are equal.
bool earlier(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return b.isValid();
    if (!b.isValid())
        return false;
    return a < b;
}

QDateTime activityTime(const Chat &chat)
{
    return chat.hasLastMessage ? chat.lastMessage.time : chat.createdAt;
}

// What a chat nobody looks at keeps: the page that opening it loads. It is trimmed back to that
// when it has grown to twice as much, so trimming is rare.
constexpr qsizetype KeptPage = 50;

bool messageBefore(const Message &a, const Message &b)
{
    if (a.pending != b.pending)
        return !a.pending;
    return earlier(a.time, b.time);
}

} // namespace

Store *Store::instance()
{
    static QPointer<Store> store;
    if (!store)
        store = ServiceRegistry::adopt(new Store);
    return store;
}

Store::Store()
{
    connect(Hub::instance(), &Hub::event, this, &Store::onHubEvent);
    // Everything the store holds belongs to the account signed in: it goes when that account ends.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, &Store::clear);
    });

    // Runs only while someone is marked as typing (started by the first mark).
    typingTimer.setInterval(2000);
    typingTimer.setSingleShot(false);
    connect(&typingTimer, &Timer::timeout, this, &Store::sweepTyping);

    draftTimer.setInterval(1000);
    draftTimer.setSingleShot(true);
    connect(&draftTimer, &Timer::timeout, this, &Store::flushDrafts);

    draftNotice.setInterval(300);
    draftNotice.setSingleShot(true);
    connect(&draftNotice, &Timer::timeout, this, &Store::chatsChanged);
}

Store::~Store() = default;

std::function<void(const Reply &)> Store::forThisAccount(std::function<void(const Reply &)> fn)
{
    // What an account asked for lands only in that account's state: once it has ended the answer
    // (cancelled by then) is dropped.
    QPointer<AccountSession> session = AccountSession::active();
    return [session, forSession = !session.isNull(), fn = std::move(fn)](const Reply &reply) {
        if (reply.cancelled || (forSession && (!session || session->hasEnded())))
            return;
        fn(reply);
    };
}

const Chat *Store::chat(const QString &id) const
{
    return const_cast<Store *>(this)->findChat(id);
}

Chat *Store::findChat(const QString &id)
{
    for (Chat &c : chats)
        if (c.id == id)
            return &c;
    for (auto it = topics.begin(); it != topics.end(); ++it)
        for (Chat &topic : it.value())
            if (topic.id == id && topic.isTopic())
                return &topic;
    return nullptr;
}

const QList<Message> &Store::messages(const QString &key) const
{
    static const QList<Message> empty;
    const auto it = history.constFind(key);
    return it == history.constEnd() ? empty : it.value();
}

QList<Message> &Store::listFor(const QString &key)
{
    reshaped(key);
    return history[key];
}

QList<Message> *Store::loadedFor(const QString &key)
{
    const auto it = history.find(key);
    if (it == history.end())
        return nullptr;
    reshaped(key);
    return &*it;
}

QString Store::myId() const
{
    return SessionStore::instance().userId;
}

QString Store::displayName(const QString &name) const
{
    const QString alias = nameAliases.value(name.trimmed());
    return alias.isEmpty() ? name : alias;
}

QString Store::draft(const QString &chatId) const
{
    const Chat *c = chat(chatId);
    return c ? c->draft : QString();
}

void Store::viewOpened(const QString &key)
{
    if (!key.isEmpty())
        ++m_shown[key];
}

void Store::viewClosed(const QString &key)
{
    const auto it = m_shown.find(key);
    if (it == m_shown.end())
        return;
    if (--*it > 0)
        return;
    m_shown.erase(it);
    if (trimUnshown(key, KeptPage))
        Q_EMIT messagesChanged(key);
}

bool Store::trimUnshown(const QString &key, qsizetype keep)
{
    return !m_shown.contains(key) && trimOldest(key, keep);
}

void Store::trimFollowed(const QString &key, qsizetype keep)
{
    if (trimOldest(key, keep))
        Q_EMIT messagesChanged(key);
}

bool Store::trimOldest(const QString &key, qsizetype keep)
{
    // Comment threads are loaded whole and never paged: they keep what they have.
    if (key.startsWith(QLatin1String("c:")))
        return false;
    const auto it = history.find(key);
    if (it == history.end())
        return false;
    // Pending messages sort last and always stay.
    qsizetype confirmed = it->size();
    while (confirmed > 0 && it->at(confirmed - 1).pending)
        --confirmed;
    if (confirmed <= keep)
        return false;
    reshaped(key);
    it->remove(0, confirmed - keep);
    it->squeeze();
    // Older messages than the kept ones exist again; an older page asked for before is dropped
    // when it comes (the list no longer starts where it asked from).
    historyComplete.remove(key);
    return true;
}

void Store::removeMessage(const QString &key, const QString &messageId)
{
    QList<Message> &list = listFor(key);
    list.removeIf([&](const Message &m) { return m.id == messageId; });
    Q_EMIT messagesChanged(key);
}

void Store::upsertMessage(const QString &key, const Message &message, bool replaceLocal)
{
    // Not listFor: a message put at the end is not a reshape (below).
    QList<Message> &list = history[key];
    // Read through a const view first: the open chat's list is shared with its view's copy, and
    // the first write copies every message; only a change may pay for that. The same walk (from
    // the newest, where a repeat is) tells whether the list is in order.
    const QList<Message> &read = list;
    bool ordered = true;
    for (qsizetype i = read.size() - 1; i >= 0; --i) {
        if (read.at(i).id == message.id) {
            reshaped(key);
            list[i] = message;
            Q_EMIT messagesChanged(key);
            return;
        }
        if (ordered && i + 1 < read.size() && messageBefore(read.at(i + 1), read.at(i)))
            ordered = false;
    }
    if (replaceLocal && message.senderId == myId()) {
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (!read.at(i).pending)
                continue;
            const auto edit = m_pendingEdits.constFind(read.at(i).id);
            const QString &sent = edit == m_pendingEdits.constEnd() ? read.at(i).content
                                                                    : edit->sentContent;
            if (sent != message.content)
                continue;
            reshaped(key);
            Message &existing = list[i];
            existing = message;
            if (edit != m_pendingEdits.constEnd()) {
                // The user changed the text while it was on its way: the service now has an
                // id and a time for it, so the edit can follow.
                const PendingEdit change = *edit;
                m_pendingEdits.erase(edit);
                QString chatId = key;
                QString parentId;
                const bool comment = splitCommentsKey(key, &chatId, &parentId);
                const bool sent = comment
                    ? Hub::instance()->invoke(QStringLiteral("EditComment"),
                                              QJsonArray{chatId, parentId, message.id, change.content})
                    : Hub::instance()->editMessage(key, message.id, message.sentAt, change.content);
                if (sent) {
                    existing.content = change.content;
                    existing.text = change.text;
                    existing.isEdited = true;
                }
            }
            Q_EMIT messagesChanged(key);
            return;
        }
    }
    // Appending and stable-sorting the whole list is the rule; when the list is already in
    // order (the usual case) inserting after the last message that does not sort after the new
    // one gives the same list without touching every message.
    if (ordered) {
        const auto at = std::upper_bound(read.cbegin(), read.cend(), message, messageBefore);
        if (at != read.cend())
            reshaped(key);
        list.insert(at - read.cbegin(), message);
    } else {
        reshaped(key);
        list.append(message);
        std::stable_sort(list.begin(), list.end(), messageBefore);
    }
    if (list.size() > 2 * KeptPage)
        trimUnshown(key, KeptPage);
    Q_EMIT messagesChanged(key);
}

void Store::clear()
{
    // Everything here belongs to the account that is leaving; the next one starts clean.
    chats.clear();
    folders.clear();
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        reshaped(it.key());
    history.clear();
    historyComplete.clear();
    typing.clear();
    me = Person();
    myPhone.clear();
    topics.clear();
    contactNames.clear();
    nameAliases.clear();
    loadingOlder.clear();
    draftEditedAt.clear();
    lastReadSent.clear();
    m_pendingEdits.clear();
    m_withdrawn.clear();
    draftTimer.stop();
    // Drafts typed in the last second still go to the service, under the account they were
    // typed in (by now the session already holds the next account's tokens).
    for (auto it = pendingDrafts.cbegin(); it != pendingDrafts.cend(); ++it) {
        const QString token = m_draftTokens.value(it.key());
        if (token.isEmpty())
            continue;
        NetReply *reply = Api::instance()->send(
            QStringLiteral("PATCH"),
            QStringLiteral("/chats/%1/draft").arg(pathPart(it.key())),
            QJsonObject{{"text", it.value()}}, token);
        if (reply)
            QObject::connect(reply, &NetReply::finished, reply, &QObject::deleteLater);
    }
    pendingDrafts.clear();
    m_draftTokens.clear();
    Q_EMIT chatsChanged();
    Q_EMIT foldersChanged();
    Q_EMIT cleared();
}

void Store::applyContactNames(Chat &c)
{
    if (contactNames.isEmpty())
        return;
    for (auto it = c.members.begin(); it != c.members.end(); ++it) {
        const QString saved = contactNames.value(it.key());
        Person &member = it.value();
        if (saved.isEmpty() || saved == member.displayName)
            continue;
        nameAliases.insert(member.displayName, saved);
        if (!member.username.isEmpty())
            nameAliases.insert(QLatin1Char('@') + member.username, saved);
        member.displayName = saved;
    }
}

Chat *Store::groupChat(const QString &groupId)
{
    Chat *found = nullptr;
    for (Chat &c : chats)
        if (c.id == groupId)
            found = &c;
    return found;
}

void Store::recountGroupUnread(const QString &groupId)
{
    Chat *group = groupChat(groupId);
    if (!group)
        return;
    const auto it = topics.constFind(groupId);
    if (it == topics.constEnd())
        return;
    int sum = 0;
    for (const Chat &topic : it.value())
        sum += topic.unreadCount;
    group->unreadCount = sum;
}

void Store::sortChats()
{
    // The comparison runs on precomputed keys and the sort moves indices, not chats: a chat
    // record is large, and this runs for every arriving message.
    struct Key
    {
        bool pinned;
        bool valid;
        qint64 ms;
    };
    const qsizetype n = chats.size();
    std::vector<Key> keys;
    keys.reserve(size_t(n));
    for (const Chat &c : chats) {
        const QDateTime &t = c.isPinned ? c.pinnedAt : activityTime(c);
        keys.push_back({c.isPinned, t.isValid(), t.isValid() ? t.toMSecsSinceEpoch() : 0});
    }
    const auto before = [](const Key &a, const Key &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        // later first; an invalid time is earlier than every valid one
        if (a.valid != b.valid)
            return a.valid;
        return a.valid && a.ms > b.ms;
    };
    bool sorted = true;
    for (qsizetype i = 1; i < n && sorted; ++i)
        sorted = !before(keys[size_t(i)], keys[size_t(i - 1)]);
    if (sorted)
        return;
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return before(keys[size_t(a)], keys[size_t(b)]);
    });
    QList<Chat> sortedChats;
    sortedChats.reserve(n);
    for (qsizetype i : order)
        sortedChats.append(std::move(chats[i]));
    chats = std::move(sortedChats);
}
