// Loading the user's state from the service.

#include "store/store.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "core/reply.h"
#include "core/sessionstore.h"
#include "store/storepaths.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// Used both as the limit in the request and as the test for a full page, so the two must stay the
// same number.
constexpr int pageSize = 50;
// How long a local edit wins over the draft in a loaded chat list. applyRemoteDraft uses a
// constant of its own with the same name and value; changing one does not change the other.
constexpr qint64 localDraftWinsMs = 5000;

// Orders by time with invalid times first. Two invalid times count as equal, which gives the sorts
// below the consistent order they require.
bool timeBefore(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return b.isValid();
    if (!b.isValid())
        return false;
    return a < b;
}

} // namespace

void Store::loadMe()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/me"), forThisAccount([this](const Reply &reply) {
        if (!reply.ok())
            return;
        const QJsonObject data = reply.data().toObject();
        me = parsePerson(data);
        const QJsonValue phone = data.value(QLatin1String("phoneNumber"));
        myPhone = phone.isString() ? phone.toString() : QString();
        SessionStore &session = SessionStore::instance();
        // Fills in the user id for a session stored without one. The tokens are passed back
        // unchanged because save takes all three together.
        if (!me.id.isEmpty() && session.userId.isEmpty())
            session.save(session.accessToken, session.refreshToken, me.id);
        Q_EMIT meChanged();
    }));
}

// Replaces the whole chat list with the service's answer but keeps recent local drafts, then asks
// for the topics of each chat that has them. On failure the present list stays and the error is
// reported.
void Store::loadChats()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats"), forThisAccount([this](const Reply &reply) {
        if (!reply.ok()) {
            Q_EMIT problem(reply.errorText());
            return;
        }
        const qint64 now = Clock::instance().epochMs();
        QList<Chat> fresh = readChats(reply.body, myId());
        for (Chat &c : fresh) {
            applyContactNames(c);
            if (const Chat *current = chat(c.id)) {
                // The local draft is kept while its upload is waiting, and for five seconds after
                // the last edit. The second test covers an upload already sent but perhaps not yet
                // stored: edited at 10000, sent at 11000, answer read at 13000, the difference is
                // 3000 and the local text stays. A chat never edited here counts from 0 and takes
                // the service's draft.
                if (pendingDrafts.contains(c.id) || now - draftEditedAt.value(c.id, 0) < localDraftWinsMs)
                    c.draft = current->draft;
            }
        }
        // Must come after the loop above, which still reads the drafts from the old list.
        chats = std::move(fresh);
        sortChats();
        Q_EMIT chatsChanged();
        // The ids are collected first so that the calls to loadTopics do not run while chats is
        // being iterated.
        QStringList withTopics;
        for (const Chat &c : std::as_const(chats))
            if (c.hasTopics)
                withTopics.append(c.id);
        for (const QString &id : std::as_const(withTopics))
            loadTopics(id);
    }));
}

void Store::loadContactNames()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/contact-names"),
                          forThisAccount([this](const Reply &reply) {
        if (!reply.ok())
            return;
        const QJsonObject data = reply.data().toObject();
        const QString mine = myId();
        QHash<QString, QString> names;
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            const QString name = it.value().isString() ? it.value().toString().trimmed() : QString();
            // Blank names would hide the real ones, and our own entry is not renamed.
            if (name.isEmpty() || it.key() == mine)
                continue;
            names.insert(it.key(), name);
        }
        // An unchanged answer ends here and causes no repaint.
        if (names == contactNames)
            return;
        contactNames = names;
        for (Chat &c : chats)
            applyContactNames(c);
        // Topics are stored apart from chats, so their names have to be applied separately.
        for (auto it = topics.begin(); it != topics.end(); ++it)
            for (Chat &topic : it.value())
                applyContactNames(topic);
        Q_EMIT chatsChanged();
    }));
}

void Store::loadFolders()
{
    fetchFolders();
}

void Store::fetchFolders()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/folders"), forThisAccount([this](const Reply &reply) {
        if (!reply.ok())
            return;
        QList<Folder> fresh;
        for (const QJsonValue &value : reply.data().toArray())
            fresh.append(Folder::fromJson(value.toObject()));
        folders = fresh;
        Q_EMIT foldersChanged();
    }));
}

void Store::loadTopics(const QString &groupId)
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/topics").arg(pathPart(groupId)),
                          forThisAccount([this, groupId](const Reply &reply) {
        if (!reply.ok())
            return;
        QList<Chat> list = readChats(reply.body, myId());
        for (Chat &topic : list)
            applyContactNames(topic);
        // Puts the general topic, whose id is the group's own, first and the others by creation
        // time. For groupId "g", topics b (created at 2), g (at 3) and a (at 1) become g, a, b.
        std::stable_sort(list.begin(), list.end(), [&groupId](const Chat &a, const Chat &b) {
            const bool aGeneral = a.id == groupId;
            const bool bGeneral = b.id == groupId;
            if (aGeneral != bGeneral)
                return aGeneral;
            // Both sides are general only when an entry is compared with its equal, and a sort
            // requires false there.
            if (aGeneral)
                return false;
            return timeBefore(a.createdAt, b.createdAt);
        });
        // The general topic is the group itself and would otherwise carry the group's name. Only
        // this copy is renamed, not the chat in the main list.
        for (Chat &topic : list)
            if (topic.id == groupId)
                topic.name = QStringLiteral("Общее");
        topics.insert(groupId, list);
        Q_EMIT topicsChanged(groupId);
    }));
}

// Loads a whole comment thread or the newest page of a chat, depending on the form of the key.
// Either way the list is replaced, except for messages still being sent.
void Store::loadMessages(const QString &key)
{
    QString chatId;
    QString parentId;
    if (splitCommentsKey(key, &chatId, &parentId)) {
        // Threads are always loaded whole: never page them.
        historyComplete.insert(key);
        Api::instance()->call(QStringLiteral("GET"),
                              QStringLiteral("/chats/%1/messages/%2/comments").arg(pathPart(chatId), pathPart(parentId)),
                              forThisAccount([this, key, chatId, parentId](const Reply &reply) {
            if (!reply.ok()) {
                Q_EMIT problem(reply.errorText());
                return;
            }
            QList<Message> list;
            for (const Message &m : messages(chatId)) {
                if (m.id == parentId) {
                    // The thread opens with a copy of its parent message, if the chat's list has
                    // it loaded. The mark on it makes editMessage and toggleReaction address the
                    // chat's message instead of a comment, and deleteMessage refuse it.
                    Message head = m;
                    head.isThreadHead = true;
                    list.append(head);
                }
            }
            QList<Message> comments = readComments(reply.body, myId());
            std::stable_sort(comments.begin(), comments.end(),
                             [](const Message &a, const Message &b) { return timeBefore(a.time, b.time); });
            list.append(comments);
            // The service does not list messages still on their way, so they are carried over to
            // the end. Without this a reload would make them vanish, and their own answer would no
            // longer find them.
            for (const Message &m : messages(key))
                if (m.pending)
                    list.append(m);
            listFor(key) = std::move(list);
            Q_EMIT messagesChanged(key);
        }));
        return;
    }
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/messages?limit=%2").arg(pathPart(key), QString::number(pageSize)),
                          forThisAccount([this, key](const Reply &reply) {
        if (!reply.ok()) {
            Q_EMIT problem(reply.errorText());
            return;
        }
        // The service lists a page newest first.
        const QList<Message> page = readMessages(reply.body, myId());
        // Reversed so that the list runs from oldest to newest: a page of m3, m2, m1 is stored as
        // m1, m2, m3.
        QList<Message> list(page.crbegin(), page.crend());
        for (const Message &m : messages(key))
            if (m.pending)
                list.append(m);
        listFor(key) = std::move(list);
        // A full page may have older messages behind it, a shorter one cannot. With exactly 50
        // messages in the chat, loadOlder makes one more request, gets an empty page and marks the
        // history complete then.
        if (page.size() >= pageSize)
            historyComplete.remove(key);
        else
            historyComplete.insert(key);
        Q_EMIT messagesChanged(key);
    }));
}

void Store::loadOlder(const QString &chatId)
{
    const QList<Message> &list = messages(chatId);
    // Paging needs an oldest message to start from, and only one request per chat may be under
    // way. Threads stop here as well, since loadMessages marks them complete.
    if (list.isEmpty() || historyComplete.contains(chatId) || loadingOlder.contains(chatId))
        return;
    loadingOlder.insert(chatId);
    const QString before = pathPart(list.first().sentAt);
    // Copied now, because the list may have changed by the time the answer comes; the copy is what
    // the answer is checked against.
    const QString oldestId = list.first().id;
    Api::instance()->call(QStringLiteral("GET"),
                          QStringLiteral("/chats/%1/messages?limit=%2&before=%3").arg(pathPart(chatId), QString::number(pageSize), before),
                          forThisAccount([this, chatId, oldestId](const Reply &reply) {
        // Cleared before the answer is checked, so that a failed request does not block further
        // paging in this chat.
        loadingOlder.remove(chatId);
        if (!reply.ok())
            return;
        // The page continues the list only while the list still starts where the request
        // began; after a reload of the first page it would leave a hole that paging never
        // fills. Drop it: the next request asks again from the new oldest message.
        const QList<Message> &now = messages(chatId);
        if (now.isEmpty() || now.first().id != oldestId)
            return;
        QList<Message> page = readMessages(reply.body, myId());
        if (page.size() < pageSize)
            historyComplete.insert(chatId);
        const QList<Message> current = messages(chatId);
        // Messages already loaded are left out of the page. With m3, m4 loaded and a page of m3,
        // m2, m1, the result is m1, m2, m3, m4.
        QSet<QString> present;
        present.reserve(current.size());
        for (const Message &m : current)
            present.insert(m.id);
        QList<Message> merged;
        merged.reserve(page.size() + current.size());
        for (qsizetype i = page.size() - 1; i >= 0; --i) {
            if (!present.contains(page.at(i).id))
                merged.append(std::move(page[i]));
        }
        merged.append(current);
        listFor(chatId) = std::move(merged);
        Q_EMIT messagesChanged(chatId);
    }));
}
