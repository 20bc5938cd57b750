/*
 * Holds each message's preparation from keep() until its outcome is known, and ends it in one of
 * two ways: the pasted files are discarded, or returned() hands the preparation back. The
 * throughStore flag splits the entries: those set are closed by the Store signals through prune()
 * and failed(), the others by the sender calling settled(). No id links an entry to its message,
 * so matching goes by key and text.
 */
#include "chat/outbox.h"

#include "chat/pastedimages.h"
#include "core/accountsession.h"
#include "store/store.h"

Outbox::Outbox(QObject *parent) : QObject(parent)
{
    connect(Store::instance(), &Store::sendFailed, this, &Outbox::failed);
    // A message that no longer waits in its list has gone (a failed one was taken back first).
    connect(Store::instance(), &Store::messagesChanged, this, &Outbox::prune);
    // What an account sent is not the next one's to give back: it goes with the account's session.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            // The file paths are known here only through the entries, so the pictures are
            // discarded before the list is cleared.
            for (const Prepared &p : std::as_const(waiting))
                discardPasted(p);
            waiting.clear();
            heldReplies.clear();
        });
    });
}

Outbox::~Outbox()
{
    for (const Prepared &p : std::as_const(waiting))
        discardPasted(p);
}

void Outbox::keep(const Prepared &prepared)
{
    waiting.append(prepared);
}

void Outbox::prune(const QString &key)
{
    const Store *store = Store::instance();
    // Backwards, so that removeAt(i) does not shift the entries still to be visited.
    for (qsizetype i = waiting.size() - 1; i >= 0; --i) {
        const Prepared &p = waiting.at(i);
        if (!p.throughStore || p.key != key)
            continue;
        bool pending = false;
        for (const Message &m : store->messages(p.key))
            if (m.pending && m.content == p.content.trimmed()) {
                pending = true;
                break;
            }
        if (!pending) {
            discardPasted(p);
            waiting.removeAt(i);
        }
    }
}

void Outbox::settled(const QString &key, const QString &content, bool ok)
{
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        if (waiting.at(i).throughStore || waiting.at(i).key != key || waiting.at(i).content != content)
            continue;
        // Taken out before the signal, so a slot that calls keep() finds the list consistent. The
        // return ends the search: of two entries with equal text, one call settles the older one
        // only.
        const Prepared p = waiting.takeAt(i);
        if (ok)
            discardPasted(p);
        else
            Q_EMIT returned(p);
        return;
    }
}

void Outbox::failed(const QString &key, const QString &content, const QString &editedText)
{
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        // The kept text is trimmed for the comparison: one kept as " hi " matches a failure
        // reported for "hi".
        if (!waiting.at(i).throughStore || waiting.at(i).key != key || waiting.at(i).content.trimmed() != content)
            continue;
        Prepared p = waiting.takeAt(i);
        if (!editedText.isEmpty())
            p.typed = editedText;
        Q_EMIT returned(p);
        return;
    }
    // Edited while it waited, it no longer matched what was kept: the words at least come back.
    if (!editedText.isEmpty())
        Q_EMIT returned(Prepared{key, content, editedText, {}, {}});
}

Message Outbox::takeReply(const QString &key)
{
    // take() also removes the reply, so a second call for the same key gives a default Message.
    return heldReplies.take(key);
}

void Outbox::holdReply(const QString &key, const Message &message)
{
    heldReplies.insert(key, message);
}

void Outbox::discardPasted(const Prepared &prepared)
{
    // Items may also be files from elsewhere; only those PastedImages made itself are removed.
    for (const AttachStrip::Item &item : prepared.items)
        if (PastedImages::instance()->owns(item.path))
            PastedImages::instance()->discard(item.path);
}
