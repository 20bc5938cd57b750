/*
 * Looks up polls, gifts, stickers and link previews. A lookup answers from memory, or returns an
 * empty value and sends one request, whose useful answer is stored and announced by `resolved` so
 * that the caller can ask again. All four kinds share `pending`, where the prefixes p:, g:, l: and
 * s: keep their keys apart. A key stays there after a failure, which prevents a stream of repeated
 * requests; a cancelled request frees it, and so does the end of the account for polls. Votes,
 * closings and hub broadcasts write to the same poll table.
 */
#include "services/resolver.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/reply.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "services/restpath.h"

#include <QPointer>
#include <QUrl>

namespace {

// A missing, null or non-string member gives an empty string, so callers need to test only for
// emptiness.
QString text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

Resolver *Resolver::instance()
{
    static QPointer<Resolver> resolver;
    if (!resolver)
        resolver = ServiceRegistry::adopt(new Resolver);
    return resolver;
}

Resolver::Resolver()
{
    connect(Hub::instance(), &Hub::event, this, &Resolver::onHubEvent);
    // Polls carry the account's own votes: they go with the account. Gifts, stickers and link
    // cards are the same for everyone and stay.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            polls.clear();
            // The keys must go together with the polls: a key left here would keep the next
            // account from asking for a poll that is no longer stored.
            pending.removeIf([](const QString &key) { return key.startsWith(QLatin1String("p:")); });
        });
    });
}

// Tests and records in one step: inserting a key that is already in the set leaves its size
// unchanged.
bool Resolver::firstAsk(const QString &key)
{
    const qsizetype before = pending.size();
    pending.insert(key);
    return pending.size() != before;
}

// Expects the caller to have recorded `key` through firstAsk. `done` also receives failed replies
// and has to check ok() itself; only cancelled ones are held back.
void Resolver::fetch(const QString &prefix, const QString &id, const QString &key, ReplyCallback done)
{
    // The identifier comes from someone else's markup: a non-plain one is never sent.
    const QString segment = pathSegment(id);
    if (segment.isEmpty())
        return;
    Api::instance()->call("GET", prefix + segment, [this, key, done = std::move(done)](const Reply &reply) {
        // Cancelled with its account: asked again the next time someone shows it.
        if (reply.cancelled) {
            pending.remove(key);
            return;
        }
        done(reply);
    });
}

QJsonObject Resolver::poll(const QString &id)
{
    auto hit = polls.constFind(id);
    if (hit != polls.constEnd())
        return hit.value();
    if (firstAsk(QStringLiteral("p:") + id))
        fetchPoll(id);
    return {};
}

// Does not go through firstAsk, because onHubEvent uses it to refresh a poll that may have been
// asked for long ago.
void Resolver::fetchPoll(const QString &id)
{
    fetch(QStringLiteral("/chats/polls/"), id, QStringLiteral("p:") + id, [this, id](const Reply &reply) { onPollReply(id, reply); });
}

// The answer is treated as the whole poll and replaces the stored one, so no second fetch follows.
// An empty selection is still sent, as an empty array.
void Resolver::vote(const QString &pollId, const QList<int> &optionIndices)
{
    const QString segment = pathSegment(pollId);
    if (segment.isEmpty())
        return;
    QJsonArray indices;
    for (int index : optionIndices)
        indices.append(index);
    Api::instance()->authorized("POST", QStringLiteral("/chats/polls/%1/vote").arg(segment),
                               QJsonObject{{QStringLiteral("optionIndices"), indices}},
                               [this, pollId](const Reply &reply) { onPollReply(pollId, reply); });
}

void Resolver::closePoll(const QString &pollId)
{
    const QString segment = pathSegment(pollId);
    if (segment.isEmpty())
        return;
    Api::instance()->call("POST", QStringLiteral("/chats/polls/%1/close").arg(segment),
                         [this, pollId](const Reply &reply) { onPollReply(pollId, reply); });
}

void Resolver::onPollReply(const QString &id, const Reply &reply)
{
    // An error body is a JSON object too; only a successful answer is a poll.
    if (!reply.ok())
        return;
    const QJsonObject object = reply.data().toObject();
    if (object.isEmpty())
        return;
    polls.insert(id, object);
    emit resolved();
}

QString Resolver::gift(const QString &id)
{
    if (id.isEmpty())
        return {};
    auto hit = giftImages.constFind(id);
    if (hit != giftImages.constEnd())
        return hit.value();
    if (!firstAsk(QStringLiteral("g:") + id))
        return {};
    fetch(QStringLiteral("/gifts/"), id, QStringLiteral("g:") + id, [this, id](const Reply &reply) {
        if (!reply.ok())
            return;
        const QJsonObject gift = reply.data().toObject().value(QLatin1String("gift")).toObject();
        const QString image = text(gift, "imageUrl");
        // A gift without a picture is not stored, and as its key stays in `pending`, it is not
        // asked for again either.
        if (image.isEmpty())
            return;
        giftImages.insert(id, image);
        const QString name = text(gift, "name");
        // The title goes in before the signal, so whoever reacts to it finds picture and title
        // together.
        giftTitles.insert(id, name.isEmpty() ? QStringLiteral("Подарок")
                                             : QStringLiteral("Подарок · ") + name);
        emit resolved();
    });
    return {};
}

LinkCard Resolver::link(const QString &url)
{
    auto hit = links.constFind(url);
    if (hit != links.constEnd())
        return hit.value();
    if (!firstAsk(QStringLiteral("l:") + url))
        return {};
    // Encoded whole, since the link is itself a query value: x=1&y=2 becomes x%3D1%26y%3D2, where
    // a bare & would end the value early.
    const QString path = QStringLiteral("/link-preview?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
    Api::instance()->call("GET", path, [this, url](const Reply &reply) {
        // A link is no path segment and so does not pass through fetch; the cancelled case is
        // handled here in the same way.
        if (reply.cancelled) {
            pending.remove(QStringLiteral("l:") + url);
            return;
        }
        LinkCard card;
        if (reply.ok()) {
            const QJsonObject data = reply.data().toObject();
            card.siteName = text(data, "siteName");
            card.title = text(data, "title");
            card.description = text(data, "description");
            card.imageUrl = text(data, "imageUrl");
        }
        // Stored whatever it holds, so a page without a preview is not asked for again.
        links.insert(url, card);
        // A card with nothing but a site name is kept but not announced.
        if (!card.title.isEmpty() || !card.description.isEmpty() || !card.imageUrl.isEmpty())
            emit resolved();
    });
    return {};
}

QString Resolver::sticker(const QString &idOrUrl)
{
    if (idOrUrl.isEmpty())
        return {};
    // A full address or a service path needs no lookup and comes back as it is.
    if (idOrUrl.startsWith(QLatin1String("http")) || idOrUrl.startsWith(QLatin1Char('/')))
        return idOrUrl;
    auto hit = stickers.constFind(idOrUrl);
    if (hit != stickers.constEnd())
        return hit.value();
    if (!firstAsk(QStringLiteral("s:") + idOrUrl))
        return {};
    fetch(QStringLiteral("/stickers/"), idOrUrl, QStringLiteral("s:") + idOrUrl, [this, idOrUrl](const Reply &reply) {
        if (!reply.ok())
            return;
        const QString image = text(reply.data().toObject(), "imageUrl");
        if (image.isEmpty())
            return;
        stickers.insert(idOrUrl, image);
        emit resolved();
    });
    return {};
}

// Merges a broadcast poll into the stored one, keeping what the broadcast leaves out for this
// account. An event without arguments yields an empty object and stops at the identifier check.
void Resolver::onHubEvent(const QString &target, const QJsonArray &args)
{
    if (target != QLatin1String("PollUpdated"))
        return;
    QJsonObject received = args.at(0).toObject();
    const QString id = text(received, "id");
    if (id.isEmpty())
        return;
    auto cached = polls.constFind(id);
    if (cached != polls.constEnd()) {
        const QJsonObject &old = cached.value();
        const QJsonValue votes = received.value(QLatin1String("myVotes"));
        // The broadcast does not know whom it reaches: our own choices stay ours.
        if (!votes.isArray() || votes.toArray().isEmpty()) {
            if (old.contains(QLatin1String("myVotes")))
                received.insert(QStringLiteral("myVotes"), old.value(QLatin1String("myVotes")));
            else
                received.remove(QStringLiteral("myVotes"));
        }
        const QJsonValue correct = received.value(QLatin1String("correctOption"));
        const QJsonValue oldCorrect = old.value(QLatin1String("correctOption"));
        // Only an explicit null counts here, as a missing member is undefined rather than null. A
        // known answer is put back together with its explanation, so the two still belong to each
        // other.
        if (correct.isNull() && !oldCorrect.isNull() && !oldCorrect.isUndefined()) {
            for (const char *member : {"correctOption", "explanation"}) {
                const QString name = QLatin1String(member);
                if (old.contains(name))
                    received.insert(name, old.value(name));
                else
                    received.remove(name);
            }
        }
    }
    polls.insert(id, received);
    emit resolved();
    // For its creator, an open poll with hidden results is fetched again, and the direct answer
    // replaces the merged copy. That reply goes to onPollReply, not back here, so it cannot loop.
    // The test for an empty userId matters because a missing createdBy also reads as empty and
    // would match it.
    if (received.value(QLatin1String("hideResults")).toBool()
        && !received.value(QLatin1String("isClosed")).toBool()
        && text(received, "createdBy") == SessionStore::instance().userId
        && !SessionStore::instance().userId.isEmpty()) {
        fetchPoll(id);
    }
}
