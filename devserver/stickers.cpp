// Sticker and custom-emoji packs: the user's view of the catalogue ("GET /api/stickers?emoji="),
// panel membership ("/api/stickers/packs/:id/add", POST adds, DELETE takes out), one sticker
// ("GET /api/stickers/:id", what message markup resolves), sending one ("POST /api/stickers/send")
// and buying a pack with coins ("POST /api/coins/buy-pack/:id", through dev::Coins).
//
// Demo packs cover every state the client shows: free packs in the panel, one offered (not in
// the panel), one priced, one VIP-only, one VIP-only with a price, one without stickers, packs
// with stickers tagged 👋 for the chat greeting, and animated GIF stickers drawn in code.
#include "devserver/chats.h"
#include "devserver/coins.h"
#include "devserver/devserver.h"
#include "devserver/media.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QtMath>

#include <functional>

namespace {

// Seeds one catalogue of packs and answers the sticker and pack requests from it. seed() draws the
// pictures, hands them to dev::Media under a URL and records each pack in Stickers, whose two
// index tables turn a pack or sticker id into a position in the list. The list must not be
// reordered or shortened once seeded, as those positions are used directly. The requests change
// just the per-user sets of panel and bought packs. lockedFor() is the shared rule for who may use
// a pack: the listing reports its answer, while adding and sending refuse on it.
struct DemoSticker
{
    QString id;
    QString imageUrl;
    QString emoji;
};

// seed() writes its packs as brace lists without field names, so a new or moved field here shifts
// the values there. An empty author goes out as JSON null, a price of 0 means the pack is not for
// sale, and the emoji flag decides which of the two listings shows the pack.
struct Pack
{
    QString id;
    QString name;
    QString author;
    QString coverUrl;
    bool emoji = false;
    bool vipOnly = false;
    int price = 0;
    bool inPanelByDefault = true;
    QList<DemoSticker> stickers;
};

// Sticker ids must be unique across all packs, not just within one: stickerIndex holds a single
// entry per id, and a second insert would replace the first.
struct Stickers
{
    QList<Pack> packs;
    QHash<QString, int> packIndex;                    // pack id -> index in packs
    QHash<QString, QPair<int, int>> stickerIndex;     // sticker id -> (pack, sticker)
    QHash<QString, QSet<QString>> panel;              // user -> packs in the panel (set on first use)
    QHash<QString, QSet<QString>> owned;              // user -> bought packs

    // The defaults are copied once, when the user has no entry yet. After that the stored set is
    // the truth, even when empty, so a default pack the user took out stays out. The reference
    // points into the hash; use it at once, before another user's entry is inserted.
    QSet<QString> &panelOf(const QString &userId)
    {
        auto it = panel.find(userId);
        if (it == panel.end()) {
            QSet<QString> defaults;
            for (const Pack &p : packs)
                if (p.inPanelByDefault)
                    defaults.insert(p.id);
            it = panel.insert(userId, defaults);
        }
        return *it;
    }
};

bool hasVip(dev::Server &server, const QString &userId)
{
    // An unknown user, or one without an expiry date, has no VIP. The expiry is compared with the
    // clock on each call, so VIP lapses by itself and nothing has to reset it.
    const dev::User *u = server.user(userId);
    return u && u->vipExpiresAt.isValid() && u->vipExpiresAt > QDateTime::currentDateTimeUtc();
}

// A pack the user cannot use now: VIP needed and missing, or a price not paid.
bool lockedFor(dev::Server &server, Stickers &st, const Pack &pack, const QString &userId)
{
    // Buying does not lift this test: an owner of "vipshop" (VIP only, price 80) is locked out
    // again once VIP lapses, although the pack stays in owned.
    if (pack.vipOnly && !hasVip(server, userId))
        return true;
    return pack.price > 0 && !st.owned.value(userId).contains(pack.id);
}

// The state is taken non-const because panelOf() may store the default panel for a user seen for
// the first time. A locked pack still carries its stickers, with "locked" telling the client not
// to offer them for use.
QJsonObject packJson(dev::Server &server, Stickers &st, const Pack &pack, const QString &userId)
{
    QJsonArray stickers;
    for (const DemoSticker &s : pack.stickers)
        stickers.append(QJsonObject{{"id", s.id}, {"imageUrl", s.imageUrl}, {"emoji", s.emoji}});
    return QJsonObject{{"id", pack.id},
                       {"name", pack.name},
                       {"author", pack.author.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(pack.author)},
                       {"coverUrl", pack.coverUrl.isEmpty() ? QJsonValue(QStringLiteral("null")) : QJsonValue(pack.coverUrl)},
                       {"vipOnly", pack.vipOnly},
                       {"locked", lockedFor(server, st, pack, userId)},
                       {"price", pack.price},
                       {"owned", st.owned.value(userId).contains(pack.id)},
                       {"inPanel", st.panelOf(userId).contains(pack.id)},
                       {"stickers", stickers}};
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small round badge with a shape in it: the custom emoji of the demo packs.
QImage emojiPicture(int seed)
{
    const int size = 96;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The factor 47 spreads neighbouring seeds around the colour wheel: seed 1 gives hue 47, seed
    // 2 gives 94, and seed 8 wraps from 376 to 16.
    const QColor tint = QColor::fromHsv((seed * 47) % 360, 170, 235);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(6, 6, size - 12, size - 12), 24, 24);
    p.setBrush(Qt::white);
    QPainterPath shape;
    // Gives 3 to 7 tips. Seed 1 makes a four-pointed star, drawn as 8 corners that alternate
    // between radius 32 (tip) and 14 (notch); the angle starts at minus a quarter turn, so the
    // first tip points up.
    const int points = 3 + seed % 5;
    for (int i = 0; i < points * 2; ++i) {
        const double r = i % 2 ? 14 : 32;
        const double a = M_PI * i / points - M_PI / 2;
        const QPointF pt(size / 2.0 + r * qCos(a), size / 2.0 + r * qSin(a));
        i ? shape.lineTo(pt) : shape.moveTo(pt);
    }
    shape.closeSubpath();
    p.drawPath(shape);
    return image;
}

// GIF89a writer for the animated demo stickers: a 6x6x6 colour cube plus greys, index 255
// transparent, and LZW codes kept at 9 bits by a clear code every 250 pixels (valid for every
// decoder, if not small).
QByteArray gifOf(const QList<QImage> &frames, int centiseconds)
{
    // The list must hold at least one frame, and all frames must have the size of the first,
    // because its width and height drive the header and each pixel loop below.
    const int w = frames.first().width();
    const int h = frames.first().height();
    QByteArray out("GIF89a");
    auto u16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    u16(w);
    u16(h);
    out.append(char(0xF7)); // global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    // The table order has to match the index computed per pixel further down: red counts in steps
    // of 36, green in steps of 6, blue in steps of 1, each level being 51 apart. Entry 181 is 5*36
    // + 0*6 + 1, so red 255, green 0, blue 51.
    for (int i = 0; i < 256; ++i) {
        int r = 0, g = 0, b = 0;
        if (i < 216) {
            r = (i / 36) * 51;
            g = ((i / 6) % 6) * 51;
            b = (i % 6) * 51;
        } else if (i < 255) {
            r = g = b = (i - 216) * 255 / 38;
        }
        out.append(char(r));
        out.append(char(g));
        out.append(char(b));
    }
    // The block that makes the animation repeat; its loop count of 0 means forever. The length is
    // given explicitly because the data contains zero bytes, at which a plain C string would be
    // cut off.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QImage &frame : frames) {
        // Frames are drawn with premultiplied alpha. Converting to plain ARGB32 restores the true
        // colours at soft edges and lets the scan lines be read as QRgb.
        const QImage f = frame.convertToFormat(QImage::Format_ARGB32);
        out.append("\x21\xF9\x04", 3);
        out.append(char(0x09)); // restore to background, transparent index present
        u16(centiseconds);
        out.append(char(255));
        out.append(char(0));
        out.append(char(0x2C));
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        out.append(char(0));
        out.append(char(8)); // minimum code size
        QByteArray data;
        quint32 acc = 0;
        int bits = 0;
        // Packs 9-bit codes into bytes, lowest bits first, and carries at most 7 bits over to the
        // next call. The opening clear code 256 emits byte 0x00 and keeps one set bit; a following
        // index 5 joins it as 1 + 5*2 = 11, emits 0x0B and keeps two zero bits.
        auto code = [&](int c) {
            acc |= quint32(c) << bits;
            bits += 9;
            while (bits >= 8) {
                data.append(char(acc & 0xff));
                acc >>= 8;
                bits -= 8;
            }
        };
        int run = 0;
        code(256);
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(f.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb px = line[x];
                // GIF has no partial transparency, so alpha below 128 becomes the transparent
                // index and the rest opaque. Adding 25 before dividing by 51 rounds to the nearest
                // cube level: 200 gives 225 / 51 = 4, which is shown as 204.
                const int index = qAlpha(px) < 128 ? 255
                                                   : (qRed(px) + 25) / 51 * 36 + (qGreen(px) + 25) / 51 * 6
                                                         + (qBlue(px) + 25) / 51;
                // A decoder adds a table entry for each code after the first following a clear,
                // starting at 258. 250 codes fill it up to 506, still under 512, where codes would
                // grow to 10 bits. Raising the limit much further would make the fixed 9-bit
                // packing unreadable.
                if (run == 250) {
                    code(256);
                    run = 0;
                }
                code(index);
                ++run;
            }
        }
        code(257);
        // The end code may leave 1 to 7 bits waiting; they go out as a last byte padded with
        // zeros, or the end code would be cut short.
        if (bits > 0)
            data.append(char(acc & 0xff));
        // The format stores pixel data in blocks with a one-byte length, hence at most 255 bytes
        // each. The zero byte after the loop is the empty block that ends the frame's data.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

// A face that bobs and turns: twelve frames of an animated sticker.
QByteArray animatedSticker(int seed)
{
    const int size = 128;
    QList<QImage> frames;
    const QColor tint = QColor::fromHsv((seed * 61 + 20) % 360, 200, 255);
    for (int i = 0; i < 12; ++i) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Twelve even steps around a full circle, so the frame after the last would equal the
        // first and the loop has no jump. At 8 hundredths of a second per frame one round takes
        // 0.96 s.
        const double phase = 2 * M_PI * i / 12;
        const double dy = 8 * qSin(phase);
        p.translate(size / 2.0, size / 2.0 + dy);
        // The seed shifts the turn against the bob, so different stickers do not move alike.
        p.rotate(12 * qSin(phase + seed));
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(tint);
        p.drawEllipse(QPointF(0, 0), 50, 50);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x2b, 0x2b));
        // The left eye is squashed to a fifth of its height in frames 0 and 6 while the right one
        // stays open: a wink twice per round.
        p.drawEllipse(QPointF(-18, -12), 6, 8 * (i % 6 == 0 ? 0.2 : 1.0));
        p.drawEllipse(QPointF(18, -12), 6, 8);
        QPainterPath smile;
        smile.moveTo(-22, 14);
        smile.quadTo(0, 30 + 6 * qSin(phase), 22, 14);
        p.setPen(QPen(QColor(0x33, 0x2b, 0x2b), 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smile);
        // The painter has to let go of the image before the list takes a copy of it.
        p.end();
        frames.append(image);
    }
    return gifOf(frames, 8);
}

// The demo pictures depend only on their recipe: drawn once per process, however many servers a
// test starts (this is a cache of constants, not server state).
QByteArray picture(const QString &recipe, const std::function<QByteArray()> &draw)
{
    // The key alone decides what comes back, and draw runs just on a miss. A recipe must therefore
    // stand for one fixed drawing; seed() uses the picture's URL, which contains the unique
    // sticker id.
    static QHash<QString, QByteArray> drawn;
    auto it = drawn.constFind(recipe);
    if (it == drawn.constEnd())
        it = drawn.insert(recipe, draw());
    return *it;
}

void seed(dev::Server &server)
{
    Stickers &st = server.ext<Stickers>();
    dev::Media &media = dev::Media::of(server);
    const QStringList tags = QString::fromUtf8("👋 😀 😂 😍 😎 😢 😡 👍 🎉 ❤️ 🔥 🤔").split(QLatin1Char(' '));
    // Ids count from 1, and seedBase shifts both the drawing and the first tag. For "cat" with
    // base 5, cat1 is drawn from seed 6 and tagged with tags[5]; cat8 reaches index 12 and wraps
    // to tags[0], the wave.
    auto stickersOf = [&](const QString &prefix, int count, int seedBase, const QString &kind) {
        QList<DemoSticker> out;
        for (int i = 1; i <= count; ++i) {
            DemoSticker s;
            s.id = QStringLiteral("%1%2").arg(prefix).arg(i);
            s.emoji = tags.at((i - 1 + seedBase) % tags.size());
            if (kind == QLatin1String("gif")) {
                s.imageUrl = QStringLiteral("/media/stickers/%1.gif").arg(s.id);
                media.put(s.imageUrl, picture(s.imageUrl, [n = seedBase + i] { return animatedSticker(n); }), "image/gif");
            } else if (kind == QLatin1String("emoji")) {
                s.imageUrl = QStringLiteral("/media/emoji/%1.png").arg(s.id);
                media.put(s.imageUrl, picture(s.imageUrl, [n = seedBase + i] { return pngOf(emojiPicture(n)); }), "image/png");
            } else {
                // A seeded story in devserver/stories.cpp links to "/media/stickers/st3.png", so
                // changing this path or the "st" prefix breaks that overlay.
                s.imageUrl = QStringLiteral("/media/stickers/%1.png").arg(s.id);
                media.put(s.imageUrl, picture(s.imageUrl, [n = seedBase + i] {
                              return dev::demoPng(QStringLiteral("face"), 256, quint32(n));
                          }),
                          "image/png");
            }
            out.append(s);
        }
        return out;
    };
    // The indexes are written before the append, while size() still equals the position the new
    // pack is about to take. The order of the add calls is also the order in which the listing
    // returns the packs.
    auto add = [&](Pack pack) {
        st.packIndex.insert(pack.id, int(st.packs.size()));
        for (int i = 0; i < pack.stickers.size(); ++i)
            st.stickerIndex.insert(pack.stickers.at(i).id, {int(st.packs.size()), i});
        st.packs.append(pack);
    };

    // The faces the demo chats already show ("![sticker](st3)"); st1 waves.
    Pack faces{QStringLiteral("faces"), QStringLiteral("Лица"), QStringLiteral("VornArdis"), {}, false, false, 0, true,
               stickersOf(QStringLiteral("st"), 8, 0, QStringLiteral("png"))};
    add(faces);
    add(Pack{QStringLiteral("party"), QStringLiteral("Весёлые"), QStringLiteral("Студия Рико"), {}, false, false, 0, true,
             stickersOf(QStringLiteral("party"), 6, 3, QStringLiteral("gif"))});
    add(Pack{QStringLiteral("hello"), QStringLiteral("Приветы"), {}, {}, false, false, 0, true,
             stickersOf(QStringLiteral("hello"), 12, 0, QStringLiteral("png"))});
    // Free but outside the default panel: the last flag is false, so a user sees it offered and
    // can add it without paying.
    add(Pack{QStringLiteral("cats"), QStringLiteral("Котики"), QStringLiteral("Мурка"), {}, false, false, 0, false,
             stickersOf(QStringLiteral("cat"), 10, 5, QStringLiteral("png"))});
    add(Pack{QStringLiteral("gold"), QStringLiteral("Золотая коллекция"), QStringLiteral("VornArdis"), {}, false, false,
             50, false, stickersOf(QStringLiteral("gold"), 9, 7, QStringLiteral("png"))});
    add(Pack{QStringLiteral("royal"), QStringLiteral("Королевский"), {}, {}, false, false, 500, false,
             stickersOf(QStringLiteral("royal"), 5, 2, QStringLiteral("png"))});
    // VIP only with price 0: it opens with VIP alone, and the purchase route answers 400 for it.
    add(Pack{QStringLiteral("vip"), QStringLiteral("Только для VIP"), {}, {}, false, true, 0, false,
             stickersOf(QStringLiteral("vip"), 6, 9, QStringLiteral("png"))});
    add(Pack{QStringLiteral("vipshop"), QStringLiteral("VIP-лавка"), {}, {}, false, true, 80, false,
             stickersOf(QStringLiteral("vipshop"), 5, 4, QStringLiteral("png"))});
    add(Pack{QStringLiteral("empty"), QStringLiteral("Пустой набор"), {}, {}, false, false, 0, true, {}});

    add(Pack{QStringLiteral("shapes"), QStringLiteral("Фигуры"), QStringLiteral("VornArdis"), {}, true, false, 0, true,
             stickersOf(QStringLiteral("shape"), 12, 0, QStringLiteral("emoji"))});
    add(Pack{QStringLiteral("stars"), QStringLiteral("Звёзды"), {}, {}, true, false, 0, true,
             stickersOf(QStringLiteral("star"), 9, 20, QStringLiteral("emoji"))});
    add(Pack{QStringLiteral("gems"), QStringLiteral("Самоцветы"), {}, {}, true, false, 30, false,
             stickersOf(QStringLiteral("gem"), 9, 40, QStringLiteral("emoji"))});
    add(Pack{QStringLiteral("marks"), QStringLiteral("Значки"), {}, {}, true, false, 0, false,
             stickersOf(QStringLiteral("mark"), 7, 60, QStringLiteral("emoji"))});
}

void install(dev::Server &server)
{
    // Seeding comes first so that the routes find a filled catalogue. The handlers outlive this
    // function: they hold the server by reference and fetch the state anew on each request.
    seed(server);

    server.route("GET", "/api/stickers", [&server](const dev::Request &req) {
        Stickers &st = server.ext<Stickers>();
        // Just the exact value "true" selects emoji packs; a missing or different value lists the
        // sticker packs.
        const bool emoji = req.queryValue(QStringLiteral("emoji")) == QLatin1String("true");
        QJsonArray out;
        for (const Pack &p : st.packs)
            if (p.emoji == emoji)
                out.append(packJson(server, st, p, req.userId));
        return dev::Response::data(out);
    });

    // There is no lock test here, since people who cannot use a pack still have to see its
    // stickers in messages sent to them.
    server.route("GET", "/api/stickers/:id", [&server](const dev::Request &req) {
        Stickers &st = server.ext<Stickers>();
        const auto it = st.stickerIndex.constFind(req.param("id"));
        if (it == st.stickerIndex.constEnd())
            return dev::Response::error(404, QStringLiteral("Стикер не найден"));
        const DemoSticker &s = st.packs.at(it->first).stickers.at(it->second);
        return dev::Response::data(QJsonObject{{"id", s.id}, {"imageUrl", s.imageUrl}, {"emoji", s.emoji}});
    });

    // Shared by both routes, which keep their own copy of it because this local is gone once
    // install() returns. The lock is tested for adding alone, so a user whose VIP has lapsed can
    // still take the pack out. Adding twice, or removing a pack that is not there, also answers
    // ok.
    auto membership = [&server](const dev::Request &req, bool add) {
        Stickers &st = server.ext<Stickers>();
        const auto it = st.packIndex.constFind(req.param("id"));
        if (it == st.packIndex.constEnd())
            return dev::Response::error(404, QStringLiteral("Набор не найден"));
        const Pack &pack = st.packs.at(*it);
        if (add && lockedFor(server, st, pack, req.userId))
            return dev::Response::error(403, QStringLiteral("Набор пока недоступен"));
        if (add)
            st.panelOf(req.userId).insert(pack.id);
        else
            st.panelOf(req.userId).remove(pack.id);
        return dev::Response::json(QJsonObject{{"ok", true}});
    };
    server.route("POST", "/api/stickers/packs/:id/add", [membership](const dev::Request &req) { return membership(req, true); });
    server.route("DELETE", "/api/stickers/packs/:id/add", [membership](const dev::Request &req) { return membership(req, false); });

    server.route("POST", "/api/stickers/send", [&server](const dev::Request &req) {
        Stickers &st = server.ext<Stickers>();
        const QJsonObject body = req.json();
        const QString stickerId = body.value(QLatin1String("stickerId")).toString();
        dev::Chats &chats = dev::Chats::of(server);
        dev::ChatRoom *room = chats.room(body.value(QLatin1String("chatId")).toString());
        // An unknown chat and a chat the user is not in get the same answer, so the reply does not
        // tell which it was.
        if (!room || !chats.isMember(*room, req.userId))
            return dev::Response::error(404, QStringLiteral("Чат не найден"));
        const auto it = st.stickerIndex.constFind(stickerId);
        if (it == st.stickerIndex.constEnd())
            return dev::Response::error(404, QStringLiteral("Стикер не найден"));
        if (lockedFor(server, st, st.packs.at(it->first), req.userId))
            return dev::Response::error(403, QStringLiteral("Набор пока недоступен"));
        // The message stores just the id, for example "![sticker](st3)"; the picture is looked up
        // later through the single-sticker route. The chat's own writing rules are then asked
        // about this final text, before anything is posted.
        const QString content = QStringLiteral("![sticker](%1)").arg(stickerId);
        const QString refusal = chats.refusalToWrite(*room, req.userId, content);
        if (!refusal.isEmpty())
            return dev::Response::error(403, refusal);
        const dev::ChatMessage &m = chats.post(room->id, req.userId, content);
        return dev::Response::data(chats.messageJson(*room, m, req.userId));
    });

    server.route("POST", "/api/coins/buy-pack/:id", [&server](const dev::Request &req) {
        Stickers &st = server.ext<Stickers>();
        const auto it = st.packIndex.constFind(req.param("id"));
        if (it == st.packIndex.constEnd())
            return dev::Response::error(404, QStringLiteral("Набор не найден"));
        const Pack &pack = st.packs.at(*it);
        // The refusals run before spend(), so a free, already owned or VIP-barred pack never
        // reaches the payment. Ownership is recorded after spend() has agreed.
        if (pack.price <= 0)
            return dev::Response::error(400, QStringLiteral("Этот набор не продаётся"));
        if (st.owned.value(req.userId).contains(pack.id))
            return dev::Response::error(409, QStringLiteral("Набор уже куплен"));
        if (pack.vipOnly && !hasVip(server, req.userId))
            return dev::Response::error(403, QStringLiteral("Набор доступен только с VIP"));
        dev::Coins &coins = dev::Coins::of(server);
        if (!coins.spend(req.userId, pack.price, QStringLiteral("Набор «%1»").arg(pack.name)))
            return dev::Response::error(402, QStringLiteral("Не хватает монет"));
        st.owned[req.userId].insert(pack.id);
        // A bought pack goes straight into the panel, with no separate add request.
        st.panelOf(req.userId).insert(pack.id);
        return dev::Response::data(QJsonObject{{"coins", coins.balance(req.userId)}});
    });
}

} // namespace

// After the media module (30) that serves the pictures.
VORN_DEV_MODULE(41, install)
