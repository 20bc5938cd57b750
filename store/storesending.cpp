// Sending, editing, deleting and reacting to messages and comments.

#include "store/store.h"

#include "core/api.h"
#include "core/hub.h"
#include "core/jsonread.h"
#include "core/reply.h"
#include "store/storepaths.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

qsizetype indexOf(const QList<Message> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return -1;
}

bool isLocal(const Message &m)
{
    return m.pending && m.sentAt.isEmpty();
}

} // namespace

void Store::send(const QString &key, const QString &text, bool silent, const QString &effect)
{
    const QString body = text.trimmed();
    if (body.isEmpty())
        return;
    Message pending;
    pending.id = QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    pending.chatId = key;
    pending.senderId = myId();
    pending.content = body;
    pending.text = body;
    pending.time = Clock::instance().nowUtc();
    pending.pending = true;
    listFor(key).append(pending);
    Q_EMIT messagesChanged(key);

    QString chatId;
    QString parentId;
    if (splitCommentsKey(key, &chatId, &parentId)) {
        const QJsonObject comment{{"chatId", chatId}, {"parentMessageId", parentId}, {"content", body}};
        if (!Hub::instance()->invoke(QStringLiteral("SendComment"), QJsonArray{comment})) {
            QList<Message> &list = listFor(key);
            if (!list.isEmpty())
                list.removeLast();
            Q_EMIT sendFailed(key, body, QString());
            Q_EMIT messagesChanged(key);
            Q_EMIT problem(QStringLiteral("Нет связи — комментарий не ушёл"));
        }
        return;
    }
    if (Hub::instance()->send(key, body, silent, effect))
        return;
    const QString localId = pending.id;
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/%1/messages").arg(pathPart(key)),
                                QJsonObject{{"content", body}, {"silent", silent}},
                                forThisAccount([this, key, localId](const Reply &reply) {
                                    finishRestSend(key, localId, reply);
                                }));
}

void Store::finishRestSend(const QString &key, const QString &localId, const Reply &reply)
{
    QList<Message> &list = listFor(key);
    const qsizetype at = indexOf(list, localId);
    if (at < 0) {
        // A reload or the hub's copy came first; or the user deleted it meanwhile, and now that
        // it has an id it can be deleted on the service as well.
        for (qsizetype i = 0; i < m_withdrawn.size(); ++i) {
            if (m_withdrawn.at(i).localId != localId)
                continue;
            const Withdrawn w = m_withdrawn.takeAt(i);
            const Message stored = reply.ok() ? readMessage(reply.body, myId()) : Message();
            if (!stored.id.isEmpty())
                Hub::instance()->deleteMessage(key, stored.id, stored.sentAt, w.forAll);
            break;
        }
        return;
    }
    if (reply.ok()) {
        Message stored = readMessage(reply.body, myId());
        if (!stored.id.isEmpty()) {
            // The placeholder goes and the confirmed message is merged like any other, so it
            // takes its place by time among the confirmed ones instead of standing where the
            // placeholder stood (possibly behind another message still on its way). This answer
            // belongs to this pending message only: another pending one with the same text is
            // a message of its own and waits for its own answer.
            const PendingEdit edit = m_pendingEdits.take(localId);
            list.removeAt(at);
            upsertMessage(key, stored, false);
            if (!edit.content.isEmpty())
                editMessage(key, stored.id, edit.text);
            return;
        }
    }
    const PendingEdit edit = m_pendingEdits.take(localId);
    const QString sent = edit.content.isEmpty() ? list.at(at).content : edit.sentContent;
    list.removeAt(at);
    Q_EMIT sendFailed(key, sent, edit.text);
    Q_EMIT messagesChanged(key);
    Q_EMIT problem(reply.ok() ? QStringLiteral("Сообщение не ушло") : reply.errorText());
}

bool Store::settleWithdrawnEcho(const QString &key, const Message &message)
{
    // Only when no pending message would take this echo anyway.
    for (const Message &m : messages(key))
        if (m.pending && m.content == message.content && !m_pendingEdits.contains(m.id))
            return false;
    for (qsizetype i = 0; i < m_withdrawn.size(); ++i) {
        const Withdrawn w = m_withdrawn.at(i);
        if (w.key != key || w.content != message.content)
            continue;
        m_withdrawn.removeAt(i);
        QString chatId = key;
        QString parentId;
        if (splitCommentsKey(key, &chatId, &parentId))
            Hub::instance()->invoke(QStringLiteral("DeleteComment"), QJsonArray{chatId, parentId, message.id});
        else
            Hub::instance()->deleteMessage(key, message.id, message.sentAt, w.forAll);
        return true;
    }
    return false;
}

void Store::editMessage(const QString &key, const QString &messageId, const QString &text)
{
    const QString body = text.trimmed();
    if (body.isEmpty())
        return;
    QList<Message> &list = listFor(key);
    const qsizetype at = indexOf(list, messageId);
    if (at < 0)
        return;
    Message &m = list[at];
    QString content = body;
    if (!m.quoteAuthor.isEmpty() || !m.quoteText.isEmpty()) {
        const qsizetype lf = m.content.indexOf(QLatin1Char('\n'));
        content = (lf < 0 ? m.content : m.content.left(lf)) + QLatin1Char('\n') + body;
    }
    if (isLocal(m)) {
        // Not confirmed yet: the service knows no id to edit. Change the pending copy and let
        // the edit follow once the confirmed message is known.
        auto it = m_pendingEdits.find(messageId);
        if (it == m_pendingEdits.end())
            it = m_pendingEdits.insert(messageId, PendingEdit{m.content, {}, {}});
        it->content = content;
        it->text = body;
        m.content = content;
        m.text = body;
        Q_EMIT messagesChanged(key);
        return;
    }
    QString chatId = key;
    QString parentId;
    const bool thread = splitCommentsKey(key, &chatId, &parentId);
    bool accepted;
    if (thread && !m.isThreadHead)
        accepted = Hub::instance()->invoke(QStringLiteral("EditComment"), QJsonArray{chatId, parentId, messageId, content});
    else
        accepted = Hub::instance()->editMessage(thread ? chatId : key, messageId, m.sentAt, content);
    if (!accepted) {
        Q_EMIT problem(QStringLiteral("Нет связи — правка не ушла"));
        return;
    }
    Message &edited = listFor(key)[at];
    edited.content = content;
    edited.text = body;
    edited.isEdited = true;
    Q_EMIT messagesChanged(key);
}

void Store::deleteMessage(const QString &key, const QString &messageId, bool forAll)
{
    QList<Message> &list = listFor(key);
    const qsizetype at = indexOf(list, messageId);
    if (at < 0)
        return;
    const Message m = list.at(at);
    QString chatId = key;
    QString parentId;
    const bool thread = splitCommentsKey(key, &chatId, &parentId);
    if (thread && m.isThreadHead)
        return;
    if (isLocal(m)) {
        // Withdrawn before the service confirmed it: drop the pending copy; when the service's
        // copy shows up it is deleted there too.
        const auto edit = m_pendingEdits.constFind(messageId);
        m_withdrawn.append({key, messageId, edit == m_pendingEdits.constEnd() ? m.content : edit->sentContent, forAll});
        m_pendingEdits.remove(messageId);
        list.removeAt(at);
        Q_EMIT messagesChanged(key);
        return;
    }
    const bool accepted = thread
        ? Hub::instance()->invoke(QStringLiteral("DeleteComment"), QJsonArray{chatId, parentId, messageId})
        : Hub::instance()->deleteMessage(key, messageId, m.sentAt, forAll);
    if (!accepted) {
        Q_EMIT problem(QStringLiteral("Нет связи — сообщение не удалено"));
        return;
    }
    listFor(key).removeAt(at);
    Q_EMIT messagesChanged(key);
    const Chat *c = findChat(key);
    if (c && c->hasLastMessage && c->lastMessage.id == messageId)
        loadChats();
}

void Store::toggleReaction(const QString &key, const QString &messageId, const QString &emoji)
{
    const QList<Message> &list = messages(key);
    const qsizetype at = indexOf(list, messageId);
    if (at < 0)
        return;
    const Message &m = list.at(at);
    if (isLocal(m))
        return; // nothing to react to on the service yet
    bool add = true;
    for (const Reaction &r : m.reactions)
        if (r.emoji == emoji && r.mine)
            add = false;
    QString chatId = key;
    QString parentId;
    const bool thread = splitCommentsKey(key, &chatId, &parentId);
    if (thread && !m.isThreadHead)
        Hub::instance()->invoke(add ? QStringLiteral("AddCommentReaction") : QStringLiteral("RemoveCommentReaction"),
                                QJsonArray{chatId, parentId, messageId, emoji});
    else
        Hub::instance()->react(thread ? chatId : key, messageId, m.sentAt, emoji, add);
}
