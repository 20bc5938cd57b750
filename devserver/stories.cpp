// Stories of the stand-in service: the feed ("/api/stories"), publishing one frame per multipart
// request, views, likes, deletion, the viewers list, the story music catalogue and the limits
// (the composer's sticker packs are devserver/stickers.cpp's). Rights as the real service has
// them: only the author deletes frames (a "whole" delete takes the author's frames of that
// batch, since the batch id comes from the client) and sees who viewed them; a story's audience
// decides who gets it in the feed and who may view or like it; uploads are held to the limits.
#include "devserver/chats.h"
#include "devserver/media.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QUuid>

#include <cmath>

namespace {

// Keeps the story frames and music tracks in memory and lets the requests work on that one Stories
// state. An upload is checked field by field, appended to the list and announced to those who may
// see it. maySee() is the shared gate: the feed skips what it refuses, and requests for a single
// frame answer 404, so a hidden frame looks like a missing one. Where ownership matters it is
// tested after that and answers 403. Pointers from frameById() lead into the list and must not be
// used after an append or a removal.
struct StoryFrame
{
    QString id;
    QString userId;
    QString mediaUrl;
    QString mediaType = QStringLiteral("image");
    QString text;
    QString overlaysJson;
    // Ties several frames into one story for likes and whole deletion. Empty means the frame
    // stands alone. The value comes from the client, so it has meaning only together with userId.
    QString batchId;
    int duration = 5;
    QDateTime createdAt;
    int audience = 0; // 0 everyone, 1 everyone except audienceIds, 2 only audienceIds
    QSet<QString> audienceIds;
    bool allowDownload = true;
    QString musicTrackId;
    int musicStartMs = 0;
    QMap<QString, QDateTime> views; // viewer -> first view
    QSet<QString> likes;
};

// The envelope holds one loudness byte per 50 ms of the track and travels to the client as base64.
struct Track
{
    QString id;
    QString title;
    QString artist;
    QString audioUrl;
    int durationMs = 0;
    QByteArray envelope;
};

struct Stories
{
    QList<StoryFrame> frames; // oldest first
    QList<Track> tracks;
    // Only ever counts up, so the id of a deleted frame is not given out again.
    int nextId = 1;
};

// Limits of the service; the client reads them from "/api/limits".
constexpr int photoSecondsMax = 15;
constexpr int videoSecondsMax = 30;
// Compared with QString::size(), which counts UTF-16 units: an emoji outside the basic range uses
// two of the 200.
constexpr int captionMax = 200;
constexpr qint64 photoBytesMax = 20ll * 1024 * 1024;
constexpr qint64 videoBytesMax = 256ll * 1024 * 1024;
constexpr int overlayBytesMax = 1024 * 1024;
constexpr int lifetimeHours = 24;

// The same seed and colours give the same picture. The gradient covers the full rectangle, which
// matters because a new QImage starts with undefined pixels.
QByteArray storyPicture(int seed, const QColor &from, const QColor &to)
{
    QImage image(720, 1280, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 720, 1280);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 9; ++i) {
        // Degrees turned into radians: seed 2 and i = 1 give (74 + 71) % 360 = 145 degrees. The
        // factor 1.3 on the vertical angle keeps the glows from lining up on one ellipse.
        const double a = (seed * 37 + i * 71) % 360 * M_PI / 180;
        const QPointF c(360 + 260 * std::cos(a), 640 + 420 * std::sin(a * 1.3));
        QRadialGradient glow(c, 60 + 20 * (i % 4));
        // The gradient has the radius of the ellipse it fills, so the white fades to nothing
        // exactly at the rim and no edge shows.
        glow.setColorAt(0, QColor(255, 255, 255, 150));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 60 + 20 * (i % 4), 60 + 20 * (i % 4));
    }
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(360, 1180), 420, 180);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// A 25000 ms track gets 500 bytes. The cubed sine gives narrow peaks between quiet stretches, one
// every 8 + seed entries: with seed 1 every 9 entries, or 450 ms. Values run from 60 to 240, so
// they fit an unsigned byte; readers must not treat them as signed.
QByteArray envelopeFor(int durationMs, int seed)
{
    QByteArray bytes(durationMs / 50, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const double beat = std::pow(std::abs(std::sin(i * M_PI / (8 + seed))), 3);
        bytes[i] = char(std::clamp(int(60 + 180 * beat), 0, 255));
    }
    return bytes;
}

// Topic rooms do not count as a shared chat. A user always shares with themselves, which is why
// watchers() can include the author.
bool sharesChat(dev::Server &server, const QString &a, const QString &b)
{
    if (a == b)
        return true;
    dev::Chats &chats = dev::Chats::of(server);
    for (const dev::ChatRoom &room : std::as_const(chats.rooms))
        if (!room.isTopic() && chats.isMember(room, a) && chats.isMember(room, b))
            return true;
    return false;
}

// The order matters: the author passes first and so keeps access to their own frames after the 24
// hours. For others age comes next, then the audience, and a shared chat is needed in every case,
// so being listed in audienceIds is not enough by itself.
bool maySee(dev::Server &server, const StoryFrame &f, const QString &userId)
{
    if (f.userId == userId)
        return true;
    if (f.createdAt.secsTo(QDateTime::currentDateTimeUtc()) > lifetimeHours * 3600)
        return false;
    if (f.audience == 1 && f.audienceIds.contains(userId))
        return false;
    if (f.audience == 2 && !f.audienceIds.contains(userId))
        return false;
    return sharesChat(server, f.userId, userId);
}

// An empty or unknown id gives null, which callers use as "no music". The pointer stays good
// because tracks are added during seeding only.
const Track *trackById(const Stories &s, const QString &id)
{
    for (const Track &t : s.tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

// The result depends on the reader: isViewed, isOwn and isLiked are worked out for forUser, and
// one's own frame counts as viewed. The audience setting and its ids are left out, so readers are
// not told who was excluded.
QJsonObject frameJson(const Stories &s, const StoryFrame &f, const QString &forUser)
{
    QJsonObject o{{"id", f.id},
                  {"userId", f.userId},
                  {"mediaUrl", f.mediaUrl},
                  {"mediaType", f.mediaType},
                  {"text", f.text},
                  {"duration", f.duration},
                  {"createdAt", f.createdAt.toString(Qt::ISODateWithMs)},
                  {"isViewed", f.userId == forUser || f.views.contains(forUser)},
                  {"isOwn", f.userId == forUser},
                  {"isLiked", f.likes.contains(forUser)},
                  {"likesCount", int(f.likes.size())},
                  {"viewsCount", int(f.views.size())},
                  {"overlaysJson", f.overlaysJson},
                  {"batchId", f.batchId},
                  {"allowDownload", f.allowDownload}};
    // The music fields appear together or not at all, so a client can test for "music" alone.
    if (const Track *t = trackById(s, f.musicTrackId)) {
        o.insert(QStringLiteral("musicStartMs"), f.musicStartMs);
        o.insert(QStringLiteral("music"), QJsonObject{{"audioUrl", t->audioUrl}, {"artist", t->artist}, {"title", t->title},
                                                     {"envelopeB64", QString::fromLatin1(t->envelope.toBase64())}});
    }
    return o;
}

StoryFrame *frameById(Stories &s, const QString &id)
{
    for (StoryFrame &f : s.frames)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Everyone who may have the author's stories in their feed, for the "Story*" events.
QStringList watchers(dev::Server &server, const QString &author)
{
    QStringList out;
    // Bots are skipped and the audience is not considered here; publishing narrows the result with
    // maySee().
    for (const dev::User &u : server.users())
        if (!u.isBot && sharesChat(server, author, u.id))
            out << u.id;
    return out;
}

// Tracks come before frames, since a demo frame refers to "track2". The three tracks last 25, 30
// and 35 seconds, and the third has no artist, to cover that case.
void seed(dev::Server &server, Stories &s)
{
    dev::Media &media = dev::Media::of(server);
    const QList<QPair<QString, QString>> songs{{QStringLiteral("Летний вечер"), QStringLiteral("Северный ветер")},
                                               {QStringLiteral("Огни города"), QStringLiteral("Полночь")},
                                               {QStringLiteral("Тишина"), QString()}};
    int n = 0;
    for (const auto &[title, artist] : songs) {
        ++n;
        Track t;
        t.id = QStringLiteral("track%1").arg(n);
        t.title = title;
        t.artist = artist;
        t.durationMs = 20000 + n * 5000;
        t.audioUrl = QStringLiteral("/media/story-music/%1.wav").arg(t.id);
        t.envelope = envelopeFor(t.durationMs, n);
        media.put(t.audioUrl, dev::demoWav(t.durationMs, 180 + 60 * n), "audio/wav");
        s.tracks.append(t);
    }


    // Read once, so the ages of the demo frames are exact relative to each other.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto add = [&](const QString &user, const QString &batch, int minutesAgo, const QColor &a, const QColor &b,
                   const QString &overlay, const QString &text, const QString &track) {
        StoryFrame f;
        f.id = QStringLiteral("s%1").arg(s.nextId++);
        f.userId = user;
        f.mediaUrl = QStringLiteral("/media/stories/%1.jpg").arg(f.id);
        media.put(f.mediaUrl, storyPicture(s.nextId, a, b), "image/jpeg");
        f.batchId = batch;
        f.createdAt = now.addSecs(-60 * minutesAgo);
        f.overlaysJson = overlay;
        f.text = text;
        f.musicTrackId = track;
        s.frames.append(f);
    };
    // This frame and the next share a batch id, giving one story of two frames: a like on either
    // marks both, and a whole delete removes both.
    add(QStringLiteral("u2"), QStringLiteral("maria-walk"), 95, QColor(0xFF7E5F), QColor(0x6A3093),
        QStringLiteral(R"({"v":1,"items":[{"t":"text","x":0.5,"y":0.3,"s":0.07,"r":-0.12,"text":"Прогулка у моря","color":"#FFFFFF","align":"center"}]})"),
        QStringLiteral("Вечер был чудесный"), QString());
    add(QStringLiteral("u2"), QStringLiteral("maria-walk"), 94, QColor(0x2193B0), QColor(0x6DD5ED),
        QStringLiteral(R"({"v":1,"items":[{"t":"sticker","x":0.7,"y":0.62,"s":0.3,"r":0.2,"url":"/media/stickers/st3.png"}],"effect":{"t":"glow","i":0.7,"m":true}})"),
        QString(), QString());
    add(QStringLiteral("u3"), QString(), 30, QColor(0x11998E), QColor(0x38EF7D),
        QStringLiteral(R"({"v":1,"items":[],"effect":{"t":"wave","i":0.6,"m":true}})"), QString(), QStringLiteral("track2"));
    add(QStringLiteral("u4"), QString(), 240, QColor(0xFC5C7D), QColor(0x6A82FB), QString(), QStringLiteral("Новая стрижка!"), QString());
}

// A missing part yields an empty body, which does not parse, so ok becomes false. The callers
// thereby make duration and audience required fields.
int formInt(const QHash<QByteArray, dev::FormPart> &parts, const char *name, bool *ok)
{
    const QString text = QString::fromUtf8(parts.value(name).body).trimmed();
    return text.toInt(ok);
}

void install(dev::Server &server)
{
    Stories &state = server.ext<Stories>();
    seed(server, state);

    server.route("GET", "/api/stories", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        QStringList order;
        QHash<QString, QJsonArray> byUser;
        // The user's own first, then authors with the newest story first.
        for (qsizetype i = s.frames.size() - 1; i >= 0; --i) {
            // The list is walked from its end. An author enters order at the first frame met,
            // while prepending puts each author's frames back in list order: s1 and s2 are met as
            // s2, s1 and returned as s1, s2.
            const StoryFrame &f = s.frames.at(i);
            if (!maySee(server, f, req.userId))
                continue;
            if (!byUser.contains(f.userId))
                order << f.userId;
            byUser[f.userId].prepend(frameJson(s, f, req.userId));
        }
        // removeOne() is false when the user has no frames, and then no empty group is made for
        // them.
        if (order.removeOne(req.userId))
            order.prepend(req.userId);
        QJsonArray groups;
        for (const QString &id : order) {
            QJsonObject g = server.userJson(id);
            g.insert(QStringLiteral("userId"), id);
            g.insert(QStringLiteral("stories"), byUser.value(id));
            groups.append(g);
        }
        return dev::Response::data(groups);
    });

    server.route("POST", "/api/stories", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        QHash<QByteArray, dev::FormPart> parts;
        // If a name occurs twice, the later part replaces the earlier one.
        for (const dev::FormPart &p : req.multipart())
            parts.insert(p.name, p);
        const dev::FormPart file = parts.value("file");
        if (file.body.isEmpty())
            return dev::Response::error(400, QStringLiteral("Нет файла"));
        // The declared content type picks the branch, and with it the size and duration limits. A
        // photo must also decode as an image; the size test stands before that, so an oversized
        // one is refused without being decoded.
        const bool video = file.contentType.startsWith("video/");
        if (!video && !file.contentType.startsWith("image/"))
            return dev::Response::error(415, QStringLiteral("Только снимки и видео"));
        if (file.body.size() > (video ? videoBytesMax : photoBytesMax))
            return dev::Response::error(413, QStringLiteral("Файл слишком большой"));
        if (!video && QImage::fromData(file.body).isNull())
            return dev::Response::error(415, QStringLiteral("Снимок не читается"));
        bool ok = false;
        const int duration = formInt(parts, "duration", &ok);
        // A photo may last 1 to 15 seconds and a video 1 to 30. The parse result is tested first,
        // because toInt() gives 0 on failure.
        if (!ok || duration < 1 || duration > (video ? videoSecondsMax : photoSecondsMax))
            return dev::Response::error(400, QStringLiteral("Недопустимая длительность"));
        const int audience = formInt(parts, "audience", &ok);
        if (!ok || audience < 0 || audience > 2)
            return dev::Response::error(400, QStringLiteral("Недопустимая аудитория"));
        const QString text = QString::fromUtf8(parts.value("text").body);
        if (text.size() > captionMax)
            return dev::Response::error(400, QStringLiteral("Подпись длиннее %1 знаков").arg(captionMax));
        const QByteArray overlay = parts.value("overlaysJson").body;
        if (overlay.size() > overlayBytesMax)
            return dev::Response::error(413, QStringLiteral("Оформление слишком большое"));
        const QString batch = QString::fromUtf8(parts.value("batchId").body).trimmed();
        if (batch.size() > 64)
            return dev::Response::error(400, QStringLiteral("Неверный идентификатор истории"));
        StoryFrame f;
        f.id = QStringLiteral("s%1").arg(s.nextId++);
        f.userId = req.userId;
        f.mediaType = video ? QStringLiteral("video") : QStringLiteral("image");
        // A video keeps the container its name says (a WebM is no MP4); anything else is "story.mp4".
        const QString suffix = QFileInfo(file.fileName).suffix().toLower();
        // Only a suffix from this list reaches the stored name: "clip.WEBM" becomes "story.webm",
        // while "clip.avi" becomes "story.mp4". A photo is named "story.jpg" whatever its own name
        // was.
        const bool known = QStringList{"mp4", "webm", "mkv", "mov", "m4v"}.contains(suffix);
        const QString stored = !video ? QStringLiteral("story.jpg") : known ? QStringLiteral("story.") + suffix : QStringLiteral("story.mp4");
        f.mediaUrl = server.storeFile(file.body, stored, file.contentType);
        f.text = text;
        f.overlaysJson = QString::fromUtf8(overlay);
        f.batchId = batch;
        // The accepted range starts at 1, so a one-second frame is kept as 2 seconds.
        f.duration = std::clamp(duration, 2, 60);
        f.createdAt = QDateTime::currentDateTimeUtc();
        f.audience = audience;
        // Downloading is on unless the field is exactly "false"; leaving it out allows it.
        f.allowDownload = parts.value("allowDownload").body != "false";
        if (audience != 0) {
            // Ids of unknown users are dropped without an error. If none remain the upload is
            // refused, for an exclusion list as well as for a list of chosen people.
            for (const QString &id : QString::fromUtf8(parts.value("audienceUserIds").body).split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (server.user(id.trimmed()))
                    f.audienceIds.insert(id.trimmed());
            if (f.audienceIds.isEmpty())
                return dev::Response::error(400, QStringLiteral("Выберите людей"));
        }
        const QString track = QString::fromUtf8(parts.value("musicTrackId").body);
        if (!track.isEmpty()) {
            if (!trackById(s, track))
                return dev::Response::error(400, QStringLiteral("Трек не найден"));
            f.musicTrackId = track;
            // Text that does not parse gives 0 and negative values are raised to 0, so a bad start
            // plays the track from its beginning.
            f.musicStartMs = std::max(0, QString::fromUtf8(parts.value("musicStartMs").body).toInt());
        }
        s.frames.append(f);
        QStringList to;
        // People outside the audience get no event, so they do not learn that the frame exists.
        // The author passes maySee() and is told too.
        for (const QString &id : watchers(server, f.userId))
            if (maySee(server, f, id))
                to << id;
        server.invokeOnUsers(to, QStringLiteral("StoryCreated"), {QJsonObject{{"storyId", f.id}, {"userId", f.userId}}});
        return dev::Response::data(frameJson(s, f, req.userId), 201);
    });

    server.route("POST", "/api/stories/:id/view", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        StoryFrame *f = frameById(s, req.param("id"));
        if (!f || !maySee(server, *f, req.userId))
            return dev::Response::error(404, QStringLiteral("История не найдена"));
        // The author's own look is not counted. A repeated view changes nothing: the first time
        // stays, and the author is notified once per viewer.
        if (f->userId != req.userId && !f->views.contains(req.userId)) {
            f->views.insert(req.userId, QDateTime::currentDateTimeUtc());
            server.invokeOnUser(f->userId, QStringLiteral("StoryViewed"), {QJsonObject{{"storyId", f->id}, {"viewerId", req.userId}}});
        }
        return dev::Response::data(QJsonObject{{"viewsCount", int(f->views.size())}});
    });

    server.route("POST", "/api/stories/:id/like", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        StoryFrame *f = frameById(s, req.param("id"));
        if (!f || !maySee(server, *f, req.userId))
            return dev::Response::error(404, QStringLiteral("История не найдена"));
        if (f->userId == req.userId)
            return dev::Response::error(403, QStringLiteral("Свою историю оценить нельзя"));
        // A like belongs to the whole story: every frame of the author's batch takes it.
        const bool liked = !f->likes.contains(req.userId);
        // The request toggles: the state of the addressed frame decides the direction, and the
        // whole batch follows it. A frame without a batch uses its own id as the key, so other
        // unbatched frames of the author are not touched.
        const QString author = f->userId, batch = f->batchId.isEmpty() ? f->id : f->batchId;
        int count = 0;
        for (StoryFrame &g : s.frames) {
            if (g.userId != author || (g.batchId.isEmpty() ? g.id : g.batchId) != batch)
                continue;
            if (liked)
                g.likes.insert(req.userId);
            else
                g.likes.remove(req.userId);
            count = int(g.likes.size());
        }
        // The loop edited the frames in place without moving them, so f is still valid here.
        server.invokeOnUser(author, QStringLiteral("StoryLiked"), {QJsonObject{{"storyId", f->id}, {"likesCount", count}}});
        return dev::Response::data(QJsonObject{{"likesCount", count}, {"isLiked", liked}});
    });

    server.route("DELETE", "/api/stories/:id", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        StoryFrame *f = frameById(s, req.param("id"));
        if (!f || !maySee(server, *f, req.userId))
            return dev::Response::error(404, QStringLiteral("История не найдена"));
        if (f->userId != req.userId)
            return dev::Response::error(403, QStringLiteral("Удалить можно только свою историю"));
        const bool whole = req.queryValue(QStringLiteral("whole")) == QLatin1String("true");
        // Copied out because the removal below destroys or moves the frame that f points to.
        const QString author = f->userId, id = f->id, batch = f->batchId;
        const QStringList to = watchers(server, author);
        qsizetype removed = s.frames.removeIf([&](const StoryFrame &g) {
            if (g.userId != author)
                return false; // batch ids are the client's: never reach another author's frames
            // The test for an empty batch is essential: without it, a whole delete of a single
            // unbatched frame would match every other unbatched frame of the same author.
            return g.id == id || (whole && !batch.isEmpty() && g.batchId == batch);
        });
        server.invokeOnUsers(to, QStringLiteral("StoryDeleted"), {QJsonObject{{"storyId", id}, {"userId", author}}});
        return dev::Response::data(QJsonObject{{"removed", int(removed)}});
    });

    server.route("GET", "/api/stories/:id/viewers", [&server](const dev::Request &req) {
        Stories &s = server.ext<Stories>();
        const StoryFrame *f = frameById(s, req.param("id"));
        if (!f || !maySee(server, *f, req.userId))
            return dev::Response::error(404, QStringLiteral("История не найдена"));
        if (f->userId != req.userId)
            return dev::Response::error(403, QStringLiteral("Просмотры видит только автор"));
        QJsonArray rows;
        // Rows come in the order of viewer ids, as the map is sorted by key; a client that wants
        // them by time has to sort on viewedAt.
        for (auto it = f->views.cbegin(); it != f->views.cend(); ++it) {
            QJsonObject row = server.userJson(it.key());
            row.insert(QStringLiteral("userId"), it.key());
            row.insert(QStringLiteral("viewedAt"), it.value().toString(Qt::ISODateWithMs));
            rows.append(row);
        }
        return dev::Response::data(rows);
    });

    server.route("GET", "/api/stories/music", [&server](const dev::Request &req) {
        const QString q = req.queryValue(QStringLiteral("q")).trimmed();
        QJsonArray out;
        for (const Track &t : server.ext<Stories>().tracks) {
            // An empty query lists all tracks; otherwise the text may occur anywhere in the title
            // or the artist, in either case. The envelope is not part of this list and arrives
            // with a frame that uses the track.
            if (!q.isEmpty() && !t.title.contains(q, Qt::CaseInsensitive) && !t.artist.contains(q, Qt::CaseInsensitive))
                continue;
            out.append(QJsonObject{{"id", t.id}, {"title", t.title}, {"artist", t.artist}, {"audioUrl", t.audioUrl},
                                   {"durationMs", t.durationMs}});
        }
        return dev::Response::data(out);
    });

    server.route("GET", "/api/limits", [](const dev::Request &) {
        // The first three values are the constants the upload handler checks, so changing a
        // constant moves the advertised limit and the enforced one together.
        return dev::Response::data(QJsonObject{{"story.duration.seconds", photoSecondsMax},
                                               {"story.video.seconds", videoSecondsMax},
                                               {"story.caption", captionMax},
                                               // What VIP grants beside the marks (the VIP page lists them).
                                               {"file.vip", 2000},
                                               {"file.regular", 500},
                                               {"circle.seconds.vip", 120},
                                               {"circle.seconds.regular", 60},
                                               {"story.lifetime.vip.hours", 48},
                                               {"story.lifetime.hours", 24}});
    });
}

} // namespace

// Seeding stores pictures and tracks through dev::Media, so this number has to stay above that of
// the media module.
VORN_DEV_MODULE(60, install)
