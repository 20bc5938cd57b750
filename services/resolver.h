#pragma once

// Turns identifiers carried by message markup into what the views draw: sticker and custom-emoji
// images, gift images and titles, live poll state and link previews. Each item is asked for once
// per process and announced with `resolved`; polls are kept current from the hub and from the
// replies to the user's own votes and closings.

#include "core/reply.h"
#include "services/linkcard.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class Resolver : public QObject
{
    Q_OBJECT
public:
    static Resolver *instance();

    // The cached poll object, or an empty object (fetched once on a miss).
    QJsonObject poll(const QString &id);
    // The cached gift image address, or an empty string.
    QString gift(const QString &id);
    // The cached preview of a page, or an empty card.
    LinkCard link(const QString &url);
    // An image address for a sticker or custom-emoji identifier; an address is returned as it is.
    QString sticker(const QString &idOrUrl);
    void vote(const QString &pollId, const QList<int> &optionIndices);
    void closePoll(const QString &pollId);

    // Read directly by the message view: "Подарок" or "Подарок · " and the gift's name.
    QHash<QString, QString> giftTitles;

Q_SIGNALS:
    void resolved();

private:
    Resolver();
    // False when the item behind key was already asked for in this process.
    bool firstAsk(const QString &key);
    // GET prefix + id, when id is a plain path segment.
    // done does not run for a request cancelled with its account; its key may be asked again.
    void fetch(const QString &prefix, const QString &id, const QString &key, ReplyCallback done);
    void fetchPoll(const QString &id);
    void onPollReply(const QString &id, const Reply &reply);
    void onHubEvent(const QString &target, const QJsonArray &args);

    QHash<QString, QString> stickers;
    QHash<QString, QString> giftImages;
    QHash<QString, LinkCard> links;
    QHash<QString, QJsonObject> polls;
    QSet<QString> pending;
};
