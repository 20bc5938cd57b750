// Gifts: the catalogue ("GET /api/gifts", each entry with how often this user has given it), one
// gift ("GET /api/gifts/:id", what "![gift](id)" markup shows), giving a catalogue gift
// ("POST /api/gifts/send") and a gift made of the giver's own picture ("POST
// /api/gifts/send-custom", multipart), both paid in coins, and the creator terms with the custom
// gift's fee ("GET /api/creator/terms"). A gift goes to the other member of a direct chat and
// arrives there as a "![gift](id)" message from the giver. Short of coins the answer is 400 with
// "code": "no_coins".
#include "devserver/chats.h"
#include "devserver/coins.h"
#include "devserver/devserver.h"
#include "devserver/media.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {

constexpr int CustomGiftFee = 150;
// Counts the encoded upload, not its pixels: 10485760 bytes. A body of exactly that size passes;
// one byte more gets the 413.
constexpr qsizetype MaxPictureBytes = 10 * 1024 * 1024;

struct Gift
{
    QString id;
    QString title;
    QString imageUrl;
    int price = 0;
    int maxCount = 0;     // per giver; 0: no limit
    bool custom = false;  // made of a user's picture: not in the catalogue
};

// Custom gifts enter byId but not order, so they can be fetched by id while the list route, which
// walks order, leaves them out. Each id in order must have an entry in byId, or the list would
// show a blank gift.
struct Gifts
{
    QList<QString> order;                       // catalogue order
    QHash<QString, Gift> byId;
    QHash<QString, QHash<QString, int>> sent;   // giver -> gift id -> times given
    int nextCustom = 1;
};

// The count is passed in because it depends on who asks, not on the gift. title and name carry the
// same text.
QJsonObject giftJson(const Gift &g, int userSentCount)
{
    return QJsonObject{{"id", g.id},          {"title", g.title},       {"name", g.title},
                       {"imageUrl", g.imageUrl}, {"price", g.price},    {"maxCount", g.maxCount},
                       {"userSentCount", userSentCount}};
}

// Balance comes first here although the text names the price first: noCoins(20, 50) says that 50
// are needed and 20 are there. Swapped arguments would still compile.
dev::Response noCoins(int balance, int price)
{
    return dev::Response::json(
        QJsonObject{{"error", QStringLiteral("Не хватает монет: нужно %1, у вас %2").arg(price).arg(balance)},
                    {"message", QStringLiteral("Не хватает монет. Купите монеты в «Монетах».")},
                    {"code", "no_coins"}},
        400);
}

// The direct chat in which sender may give recipient a gift; error set when there is none.
dev::ChatRoom *giftRoom(dev::Server &server, const QString &senderId, const QString &chatId,
                        const QString &recipientId, dev::Response *error)
{
    // Either a room comes back and *error is untouched, or null comes back and *error holds the
    // answer to send. Callers must test the pointer before using either.
    dev::Chats &chats = dev::Chats::of(server);
    dev::ChatRoom *room = chats.room(chatId);
    // An unknown chat and a chat the sender is not in get the same 404, so the answer does not
    // tell an outsider that the chat exists.
    if (!room || !chats.isMember(*room, senderId)) {
        *error = dev::Response::error(404, QStringLiteral("Чат не найден"));
        return nullptr;
    }
    const dev::User *recipient = server.user(recipientId);
    // The null test has to come first, since isBot is read through the pointer.
    if (!recipient || recipientId == senderId || recipient->isBot || !chats.isMember(*room, recipientId)) {
        *error = dev::Response::error(400, QStringLiteral("Подарок можно отправить только собеседнику"));
        return nullptr;
    }
    // An empty string means the sender may write. The gift ends up as a posted message, so the
    // right to post is settled here, before the caller takes any coins.
    const QString refusal = chats.refusalToWrite(*room, senderId);
    if (!refusal.isEmpty()) {
        *error = dev::Response::error(403, refusal);
        return nullptr;
    }
    return room;
}

// The first matching part wins. A part with a file name is passed over, so an uploaded file cannot
// stand in for a text field; a missing field gives an empty string.
QString formValue(const QList<dev::FormPart> &parts, const QByteArray &name)
{
    for (const dev::FormPart &p : parts)
        if (p.name == name && p.fileName.isEmpty())
            return QString::fromUtf8(p.body);
    return {};
}

void install(dev::Server &server)
{
    auto &gifts = server.ext<Gifts>();
    dev::Media &media = dev::Media::of(server);
    struct Seed { const char *id; QString title; int price; int maxCount; };
    // The order here becomes the catalogue order. The empty title of gift-plain goes out to
    // clients as it is; only the coin entry in the send route puts a word in its place.
    const QList<Seed> seeds{
        {"gift-rose", QStringLiteral("Роза"), 50, 0},
        {"gift-cake", QStringLiteral("Торт"), 75, 0},
        {"gift-star", QStringLiteral("Звезда"), 100, 0},
        {"gift-plain", QString(), 125, 0},
        {"gift-heart", QStringLiteral("Сердце"), 30, 0},
        {"gift-bear", QStringLiteral("Мишка"), 60, 1},
        {"gift-crown", QStringLiteral("Корона"), 500, 3},
    };
    quint32 seed = 1;
    for (const Seed &s : seeds) {
        const QString id = QString::fromLatin1(s.id);
        const QString path = QStringLiteral("/media/gifts/%1.png").arg(id);
        // A picture already stored at this path is kept. The seed still advances below, so it
        // depends only on the place in the list: gift-rose has 1, gift-bear 6.
        if (!media.files.contains(path))
            media.put(path, dev::demoPng(QStringLiteral("gift"), 256, seed), "image/png");
        ++seed;
        gifts.order.append(id);
        gifts.byId.insert(id, Gift{id, s.title, path, s.price, s.maxCount, false});
    }

    server.route("GET", "/api/gifts", [&server](const dev::Request &req) {
        const auto &gifts = server.ext<Gifts>();
        // For a user who has given nothing, value() yields an empty hash, so the counts read 0 and
        // no entry is created.
        const QHash<QString, int> mine = gifts.sent.value(req.userId);
        QJsonArray out;
        for (const QString &id : gifts.order)
            out.append(giftJson(gifts.byId.value(id), mine.value(id)));
        return dev::Response::data(out);
    });

    server.route("GET", "/api/gifts/:id", [&server](const dev::Request &req) {
        const auto &gifts = server.ext<Gifts>();
        // Looks in byId rather than order, so a custom gift named in a chat message is found too.
        const auto it = gifts.byId.constFind(req.param("id"));
        if (it == gifts.byId.constEnd())
            return dev::Response::error(404, QStringLiteral("Подарок не найден"));
        return dev::Response::data(QJsonObject{{"gift", giftJson(*it, gifts.sent.value(req.userId).value(it->id))}});
    });

    server.route("GET", "/api/creator/terms", [](const dev::Request &) {
        // The fee and the size limit are the constants that send-custom enforces, so what is
        // announced and what is applied change together.
        return dev::Response::data(QJsonObject{{"giftFee", CustomGiftFee},
                                               {"maxPictureBytes", double(MaxPictureBytes)},
                                               {"formats", QJsonArray{"png", "jpg", "webp", "gif"}}});
    });

    server.route("POST", "/api/gifts/send", [&server](const dev::Request &req) {
        const QJsonObject body = req.json();
        auto &gifts = server.ext<Gifts>();
        const auto it = gifts.byId.constFind(body.value("giftId").toString());
        // A custom gift is answered like an unknown id: it can be shown through its id but not
        // given again by this route.
        if (it == gifts.byId.constEnd() || it->custom)
            return dev::Response::error(404, QStringLiteral("Подарок не найден"));
        dev::Response error;
        dev::ChatRoom *room =
            giftRoom(server, req.userId, body.value("chatId").toString(), body.value("recipientId").toString(), &error);
        if (!room)
            return error;
        // A reference to the stored count, created as 0 on the first use, so the increment below
        // updates the state itself. For gift-bear with maxCount 1, the first gift passes at 0 and
        // the second is stopped at 1.
        int &given = gifts.sent[req.userId][it->id];
        if (it->maxCount > 0 && given >= it->maxCount)
            return dev::Response::error(409, QStringLiteral("Этот подарок больше нельзя подарить"));
        dev::Coins &coins = dev::Coins::of(server);
        // Payment comes after the other checks, and the count and the message come after payment,
        // so a refusal leaves both as they were.
        if (!coins.spend(req.userId, it->price, QStringLiteral("Подарок «%1»").arg(it->title.isEmpty() ? QStringLiteral("подарок") : it->title)))
            return noCoins(coins.balance(req.userId), it->price);
        ++given;
        dev::Chats::of(server).post(room->id, req.userId, QStringLiteral("![gift](%1)").arg(it->id));
        return dev::Response::data(QJsonObject{{"coins", coins.balance(req.userId)}});
    });

    server.route("POST", "/api/gifts/send-custom", [&server](const dev::Request &req) {
        const QList<dev::FormPart> parts = req.multipart();
        if (parts.isEmpty())
            return dev::Response::error(400, QStringLiteral("Нужна форма с картинкой"));
        // Points into parts, which must stay alive while it is used. The loop does not stop at a
        // match, so the last fitting "image" part wins.
        const dev::FormPart *picture = nullptr;
        for (const dev::FormPart &p : parts)
            if (p.name == "image" && !p.fileName.isEmpty())
                picture = &p;
        if (!picture || picture->body.isEmpty())
            return dev::Response::error(400, QStringLiteral("Нет картинки"));
        if (picture->body.size() > MaxPictureBytes)
            return dev::Response::error(413, QStringLiteral("Картинка больше 10 МБ"));
        QBuffer buffer;
        buffer.setData(picture->body);
        QImageReader reader(&buffer);
        // Decodes the whole picture instead of relying on the file name or declared type. For an
        // animated file this single read gives just the first frame.
        const QImage image = reader.read();
        if (image.isNull())
            return dev::Response::error(400, QStringLiteral("Это не картинка"));
        dev::Response error;
        dev::ChatRoom *room =
            giftRoom(server, req.userId, formValue(parts, "chatId"), formValue(parts, "recipientId"), &error);
        if (!room)
            return error;
        dev::Coins &coins = dev::Coins::of(server);
        // Charged once the picture has decoded and the chat has been accepted, so a bad upload or
        // a refused recipient costs nothing.
        if (!coins.spend(req.userId, CustomGiftFee, QStringLiteral("Свой подарок")))
            return noCoins(coins.balance(req.userId), CustomGiftFee);
        auto &gifts = server.ext<Gifts>();
        // The number is taken only after payment, so refused attempts use none up; the first gift
        // is gift-custom-1.
        const QString id = QStringLiteral("gift-custom-%1").arg(gifts.nextCustom++);
        const QString path = QStringLiteral("/media/gifts/%1.png").arg(id);
        // Whatever format came in is written out again as PNG, to match the path and the content
        // type. A side over 512 shrinks the picture into 512x512 with its proportions kept, so
        // 1024x768 becomes 512x384; smaller pictures are not enlarged.
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        (image.width() > 512 || image.height() > 512 ? image.scaled(512, 512, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                                    : image)
            .save(&out, "PNG");
        dev::Media::of(server).put(path, png, "image/png");
        // The picture and the gift are registered before the message is posted, so the id in the
        // markup already resolves when a client asks for it.
        gifts.byId.insert(id, Gift{id, QStringLiteral("Свой подарок"), path, CustomGiftFee, 0, true});
        gifts.sent[req.userId][id] = 1;
        dev::Chats::of(server).post(room->id, req.userId, QStringLiteral("![gift](%1)").arg(id));
        return dev::Response::data(QJsonObject{{"id", id}, {"coins", coins.balance(req.userId)}});
    });
}

} // namespace

VORN_DEV_MODULE(41, install)
