// Routes of the music catalogue (see music.h). Rights as the service enforces them: only
// composers upload, only a track's composer edits or deletes it, nobody reports their own track,
// hidden tracks are seen by their composer alone, and downloads follow the composer's rule.
#include "devserver/music.h"

#include <QImage>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>

namespace dev {

namespace {

// Applies to uploaded tracks and to the sample sent with a composer application. The comparison is
// strict, so a file of exactly 62 914 560 bytes is accepted.
constexpr qsizetype maxTrackBytes = 60LL * 1024 * 1024;

// The result points into the caller's list, so that list has to outlive it. When a name occurs
// twice the first part wins, and a missing part gives nullptr, which is how the routes recognise
// optional files.
const FormPart *part(const QList<FormPart> &parts, const char *name)
{
    for (const FormPart &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// A missing part and an empty one both give an empty string, so callers can't tell them apart and
// treat both as "not given".
QString field(const QList<FormPart> &parts, const char *name)
{
    const FormPart *p = part(parts, name);
    return p ? QString::fromUtf8(p->body) : QString();
}

// Three states in one int: 1 allows, 0 forbids, and -1 means the track has no rule of its own and
// canDownload falls back to the composer's profile. Any text other than "on" and "off", including
// an empty one, gives -1.
int downloadRule(const QString &text)
{
    if (text == QLatin1String("on"))
        return 1;
    if (text == QLatin1String("off"))
        return 0;
    return -1;
}

// Decides by actually decoding the bytes; the content type the client sent is not consulted.
bool isImage(const FormPart &p)
{
    return !QImage::fromData(p.body).isNull();
}

bool isAudio(const FormPart &p)
{
    // The service checks the container; here the type the client sent and the WAV header do.
    return p.contentType.startsWith("audio/") || p.body.startsWith("RIFF") || p.body.startsWith("ID3")
           || p.body.startsWith("fLaC") || p.body.startsWith("OggS") || (p.body.size() > 2 && uchar(p.body[0]) == 0xFF);
}

// The wrapper for routes that answer with Response::json. The flag is inserted last, so it
// replaces any "success" passed in.
QJsonObject ok(const QJsonObject &more = {})
{
    QJsonObject o = more;
    o.insert(QStringLiteral("success"), true);
    return o;
}

} // namespace

Music &Music::of(Server &server)
{
    // Sets the server pointer on every call, because trackJson looks composers up through it. Code
    // should get the catalogue through here, and not from server.ext directly, or the pointer may
    // not be set yet.
    Music &music = server.ext<Music>();
    music.server = &server;
    return music;
}

MusicTrack &Music::add(const QString &composerId, const QString &title, const QString &audioUrl)
{
    MusicTrack t;
    // Ids come from a counter that only goes up, so deleting a track doesn't free its id for
    // another one.
    t.id = QStringLiteral("t%1").arg(nextId++);
    t.composerId = composerId;
    t.title = title;
    t.audioUrl = audioUrl;
    t.createdAt = QDateTime::currentDateTimeUtc();
    // The name used for downloads is taken from the title at this moment; the edit route changes
    // the title and leaves this one alone.
    t.fileBase = title;
    tracks.append(t);
    // The reference points into the list, so use it before another track is added or removed.
    return tracks.last();
}

MusicTrack *Music::track(const QString &id)
{
    // A linear search. As with add, the pointer holds only until the list changes, and callers
    // have to handle nullptr for an unknown id.
    for (MusicTrack &t : tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

bool Music::canDownload(const MusicTrack &t, const QString &userId) const
{
    // The order sets the priority: composers can always fetch their own track, a hidden one is
    // refused to everyone else, then the track's own rule decides.
    if (t.composerId == userId)
        return true;
    if (t.hidden)
        return false;
    // A development service lets everyone download what the composer allows; the real one
    // also asks for VIP.
    if (t.allowDownload >= 0)
        return t.allowDownload == 1;
    // Reached only when the track has no rule of its own. A composer without a stored profile gets
    // the default value of downloads here, and the lookup adds nothing to the map.
    return profiles.value(t.composerId).downloads;
}

// The single place where a track becomes JSON, for lists, edits and uploads alike. The "liked" and
// "canDownload" values depend on forUser, so the result must not be reused for another user.
QJsonObject Music::trackJson(const MusicTrack &t, const QString &forUser) const
{
    const MusicProfile profile = profiles.value(t.composerId);
    const User *composer = server->user(t.composerId);
    // The stage name comes first, then the account's display name, then an empty string when the
    // account no longer exists. The avatar follows the same order.
    const QString name = !profile.composerName.isEmpty() ? profile.composerName : composer ? composer->displayName : QString();
    const QString avatar = !profile.avatarUrl.isEmpty() ? profile.avatarUrl : composer ? composer->avatarUrl : QString();
    QJsonObject o{{"id", t.id},
                  {"title", t.title},
                  {"genre", t.genre},
                  {"audioUrl", t.audioUrl},
                  {"coverUrl", t.coverUrl},
                  {"coverTallUrl", t.coverTallUrl},
                  {"description", t.description},
                  {"durationMs", t.durationMs},
                  {"likes", int(t.likedBy.size())},
                  {"kbps", t.kbps},
                  {"plays", double(t.plays)},
                  {"liked", t.likedBy.contains(forUser)},
                  {"hidden", t.hidden},
                  {"canDownload", canDownload(t, forUser)},
                  {"hiddenReason", t.hiddenReason},
                  {"createdAt", t.createdAt.toString(Qt::ISODateWithMs)},
                  {"composerId", t.composerId},
                  {"composerName", name},
                  {"composerAvatar", avatar}};
    // Sent only when the track has its own rule, so a missing key tells the client that the
    // composer's general setting applies.
    if (t.allowDownload >= 0)
        o.insert(QStringLiteral("allowDownload"), t.allowDownload == 1);
    return o;
}

namespace {

// Fills the catalogue with one composer and eight tracks. The number in each demo audio name is
// the track's position in the list, and generated relies on that to find the duration, so the seed
// has to run while the list is still empty.
void seed(Music &music)
{
    const QString composer = QStringLiteral("u4");
    MusicProfile &profile = music.profiles[composer];
    profile.composerName = QStringLiteral("Оля Ветер");
    profile.about = QStringLiteral("Пишу эмбиент и лоу-фай для долгих вечеров. Всё сведено дома, на старом синтезаторе.");
    profile.links = QStringLiteral("https://vk.com/olya.veter\nwww.olyaveter.example/music");
    profile.downloads = true;
    // Drawn by generated like the track covers, since 40 is within the numbers it accepts.
    profile.avatarUrl = QStringLiteral("/media/music/cover-40.png");
    struct Demo { const char *title; const char *genre; int seconds; int plays; };
    static const Demo demos[] = {{"Северный ветер", "Эмбиент", 32, 12840},  {"Огни над рекой", "Лоу-фай", 28, 5310},
                                 {"Тёплый дождь", "Лоу-фай", 30, 999},      {"Полночный трамвай", "Синтвейв", 26, 2500000},
                                 {"Утро в горах", "Эмбиент", 24, 87},       {"Кофе и снег", "Джаз", 30, 1500},
                                 {"Световые годы", "Синтвейв", 34, 41230}, {"Колыбельная", "Эмбиент", 22, 11}};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int i = 0;
    for (const Demo &d : demos) {
        const QString audio = QStringLiteral("/media/music/demo-%1.wav").arg(i);
        MusicTrack &t = music.add(composer, QString::fromUtf8(d.title), audio);
        t.genre = QString::fromUtf8(d.genre);
        t.durationMs = d.seconds * 1000;
        t.kbps = 352;
        t.plays = d.plays;
        t.coverUrl = QStringLiteral("/media/music/cover-%1.png").arg(i);
        // Tracks 0, 3 and 6 get a tall cover; the others leave the field empty, so both cases
        // occur in the demo.
        if (i % 3 == 0)
            t.coverTallUrl = QStringLiteral("/media/music/tall-%1.png").arg(i);
        // Each track is three days older than the one before, so the first is the newest and the
        // last is 21 days old. By date the seeded list therefore runs opposite to the order in
        // which it was added.
        t.createdAt = now.addDays(-3 * i);
        t.description = i == 0 ? QStringLiteral("Записан в феврале, на даче. Слушать в наушниках.") : QString();
        // One track is liked by the demo user from the start, so the liked list isn't empty. The
        // set answers "liked" and gives the count; likeOrder keeps the sequence.
        if (i == 5) {
            t.likedBy.insert(QString::fromLatin1(demo::meId));
            t.likeOrder.append(QString::fromLatin1(demo::meId));
        }
        // Gives the tracks different like counts without a table: the remainders are 0, 7, 3, 10,
        // 6, 2, 9 and 5. Track 5 ends up with 3 because the demo user's like is added to its 2.
        for (int k = 0; k < (i * 7) % 11; ++k)
            t.likedBy.insert(QStringLiteral("listener-%1").arg(k));
        ++i;
    }
}

// Demo audio and pictures, made on first request and kept.
Response generated(Music &music, const QString &name)
{
    const QString path = QStringLiteral("/media/music/") + name;
    // The cache is keyed by the full path, so a file is made once and later requests get the same
    // bytes. A demo song therefore keeps the length it had when first requested.
    auto it = music.generated.constFind(path);
    if (it == music.generated.constEnd()) {
        bool okNumber = false;
        const int dash = int(name.indexOf(QLatin1Char('-')));
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        // Takes the number between the first dash and the last dot: for "cover-40.png" these are
        // at 5 and 8, which leaves "40". Without both marks in that order the result is -1, and
        // okNumber stays false.
        const int n = dash > 0 && dot > dash ? name.mid(dash + 1, dot - dash - 1).toInt(&okNumber) : -1;
        // The limit bounds the number handed to the drawing and sound functions to 0 through 64;
        // everything else gets 404 before any work is done.
        if (!okNumber || n < 0 || n > 64)
            return Response::error(404, QStringLiteral("Файл не найден"));
        QByteArray bytes;
        if (name.startsWith(QLatin1String("demo-")) && name.endsWith(QLatin1String(".wav"))) {
            // Here n is a position in the list and not a track id. A number past the end, or a
            // track without a duration, gives a 20 second song.
            const MusicTrack *t = n < music.tracks.size() ? &music.tracks.at(n) : nullptr;
            bytes = demoSong(t && t->durationMs > 0 ? t->durationMs / 1000 : 20, n);
        } else if (name.startsWith(QLatin1String("cover-")) && name.endsWith(QLatin1String(".png"))) {
            bytes = demoCover(600, n, false);
        } else if (name.startsWith(QLatin1String("tall-")) && name.endsWith(QLatin1String(".png"))) {
            bytes = demoCover(540, n, true);
        } else {
            return Response::error(404, QStringLiteral("Файл не найден"));
        }
        // Only names that passed one of the branches above are stored; the 404 answers return
        // earlier and leave the cache alone.
        it = music.generated.insert(path, bytes);
    }
    // Two types are enough because only names ending in .wav or .png can get this far.
    return Response::bytes(*it, name.endsWith(QLatin1String(".wav")) ? "audio/wav" : "image/png")
        .withHeader("Cache-Control", "public, max-age=86400");
}

// Stands in for a moderator. The application must already be stored, because approve looks it up
// and, with a delay of 0, does so before this function returns.
void approveLater(Server &server, const QString &userId)
{
    Music &music = Music::of(server);
    // May run long after the request, so it holds the user id by value and looks everything up
    // again; a reference into the maps taken now could be invalid by then.
    auto approve = [&server, userId] {
        Music &m = Music::of(server);
        auto it = m.applications.find(userId);
        // Does nothing if the application has gone or was already decided while the timer was
        // running.
        if (it == m.applications.end() || it->status != QLatin1String("pending"))
            return;
        it->status = QStringLiteral("approved");
        if (User *u = server.user(userId))
            u->isComposer = true;
        MusicProfile &profile = m.profiles[userId];
        // Approval copies the application into the public profile, replacing the name, description
        // and links held there; the avatar and the download setting are not touched.
        profile.composerName = it->pseudonym;
        profile.about = it->about;
        profile.links = it->links;
    };
    // Zero approves at once, so the applicant is a composer before the answer is sent. A positive
    // delay uses a timer, and a negative one leaves the application pending. The server is the
    // timer's context object, so destroying it cancels the approval.
    if (music.approveDelayMs == 0)
        approve();
    else if (music.approveDelayMs > 0)
        QTimer::singleShot(music.approveDelayMs, &server, approve);
}

// Keeps the order of the list it is given; sorting and limits are the caller's job. The pointers
// refer to entries of music.tracks, which must not change until the array is built.
QJsonArray songsJson(Music &music, QList<const MusicTrack *> list, const QString &user)
{
    QJsonArray array;
    for (const MusicTrack *t : list)
        array.append(music.trackJson(*t, user));
    return array;
}

void install(Server &server)
{
    // The demo catalogue is in place before the routes that read it are registered.
    seed(Music::of(server));

    // Music files are generated on request and kept in the catalogue's own cache, so they don't go
    // through the media table.
    server.route("GET", "/media/music/:name", [&server](const Request &req) {
        return generated(Music::of(server), req.param("name"));
    }, Auth::None);

    server.route("GET", "/api/music/me", [&server](const Request &req) {
        Music &music = Music::of(server);
        // Can be nullptr, which is why each use below tests it first.
        const User *me = server.user(req.userId);
        const MusicProfile profile = music.profiles.value(req.userId);
        // A composer with no stage name is shown under the account's display name; for anyone else
        // the field holds whatever the profile has, normally nothing.
        QJsonObject o{{"isComposer", me && me->isComposer},
                      {"composerName", profile.composerName.isEmpty() && me && me->isComposer ? me->displayName : profile.composerName}};
        // Tested with contains first, because the indexing below would otherwise create an empty
        // application for everyone who opens the page.
        if (music.applications.contains(req.userId)) {
            const MusicApplication &a = music.applications[req.userId];
            o.insert(QStringLiteral("application"),
                     QJsonObject{{"status", a.status}, {"pseudonym", a.pseudonym}, {"rejectReason", a.rejectReason}});
        }
        // The client gets the avatar to show and, separately, whether it is the composer's own or
        // borrowed from the account. The second decides if there is anything for the DELETE avatar
        // route to remove.
        if (me && me->isComposer)
            o.insert(QStringLiteral("profile"), QJsonObject{{"avatarUrl", profile.avatarUrl.isEmpty() ? me->avatarUrl : profile.avatarUrl},
                                                            {"ownAvatar", !profile.avatarUrl.isEmpty()},
                                                            {"about", profile.about},
                                                            {"links", profile.links},
                                                            {"downloads", profile.downloads},
                                                            {"pendingName", profile.pendingName}});
        return Response::data(o);
    });

    server.route("GET", "/api/music/feed", [&server](const Request &req) {
        Music &music = Music::of(server);
        const QString sort = req.queryValue(QStringLiteral("sort"));
        if (sort != QLatin1String("popular") && sort != QLatin1String("new"))
            return Response::error(400, QStringLiteral("Неизвестный порядок"));
        bool okTake = false;
        // A missing, unreadable or non-positive number becomes 40, and larger ones are cut to 100:
        // "abc" and "0" give 40, "500" gives 100.
        int take = req.queryValue(QStringLiteral("take")).toInt(&okTake);
        if (!okTake || take <= 0)
            take = 40;
        take = qMin(take, 100);
        QList<const MusicTrack *> list;
        // Hidden tracks are left out for everyone here, their composer included; the composer page
        // is where the owner sees them.
        for (const MusicTrack &t : music.tracks)
            if (!t.hidden)
                list.append(&t);
        // Stable sorting keeps tracks with equal plays or equal dates in catalogue order, so
        // repeated requests give the same sequence. The cut to take entries comes after the sort.
        if (sort == QLatin1String("popular"))
            std::stable_sort(list.begin(), list.end(), [](auto a, auto b) { return a->plays > b->plays; });
        else
            std::stable_sort(list.begin(), list.end(), [](auto a, auto b) { return a->createdAt > b->createdAt; });
        return Response::data(songsJson(music, list.mid(0, take), req.userId));
    });

    server.route("GET", "/api/music/liked", [&server](const Request &req) {
        Music &music = Music::of(server);
        QList<const MusicTrack *> list;
        // A liked track that was hidden later drops out of the list, except for its composer. The
        // like itself stays stored.
        for (const MusicTrack &t : music.tracks)
            if (t.likedBy.contains(req.userId) && (!t.hidden || t.composerId == req.userId))
                list.append(&t);
        // The last track added to the catalogue comes first; the order does not follow the time of
        // the likes.
        std::reverse(list.begin(), list.end());
        return Response::data(songsJson(music, list, req.userId));
    });

    server.route("GET", "/api/music/search", [&server](const Request &req) {
        Music &music = Music::of(server);
        const QString q = req.queryValue(QStringLiteral("q")).trimmed();
        QList<const MusicTrack *> list;
        // An empty or blank query gives an empty list and not an error.
        if (!q.isEmpty())
            for (const MusicTrack &t : music.tracks) {
                if (t.hidden)
                    continue;
                // The JSON form is built first because it holds the composer name as users see it,
                // with the fallback to the account name, so a search finds exactly what is
                // displayed.
                const QJsonObject o = music.trackJson(t, req.userId);
                if (t.title.contains(q, Qt::CaseInsensitive) || t.genre.contains(q, Qt::CaseInsensitive)
                    || o.value("composerName").toString().contains(q, Qt::CaseInsensitive))
                    list.append(&t);
            }
        return Response::data(songsJson(music, list, req.userId));
    });

    server.route("GET", "/api/music/composers/:id", [&server](const Request &req) {
        Music &music = Music::of(server);
        const QString id = req.param("id");
        const User *u = server.user(id);
        // A user who exists but isn't a composer is answered like an unknown id.
        if (!u || !u->isComposer)
            return Response::error(404, QStringLiteral("Композитор не найден"));
        const MusicProfile profile = music.profiles.value(id);
        QList<const MusicTrack *> list;
        qint64 plays = 0;
        for (const MusicTrack &t : music.tracks) {
            // Only the owner sees hidden tracks here. The track count and the total plays are
            // summed over this filtered list, so the owner and a visitor can get different totals.
            if (t.composerId != id || (t.hidden && id != req.userId))
                continue;
            list.append(&t);
            plays += t.plays;
        }
        std::reverse(list.begin(), list.end());
        return Response::data(QJsonObject{{"id", id},
                                          {"name", profile.composerName.isEmpty() ? u->displayName : profile.composerName},
                                          {"avatarUrl", profile.avatarUrl.isEmpty() ? u->avatarUrl : profile.avatarUrl},
                                          {"about", profile.about},
                                          {"links", profile.links},
                                          {"tracks", int(list.size())},
                                          {"plays", double(plays)},
                                          {"songs", songsJson(music, list, req.userId)}});
    });

    // Builds the handler for both methods. The flag is captured by value because the handler
    // outlives this call.
    auto likeRoute = [&server](bool on) {
        return [&server, on](const Request &req) {
            Music &music = Music::of(server);
            MusicTrack *t = music.track(req.param("id"));
            if (!t || (t->hidden && t->composerId != req.userId))
                return Response::error(404, QStringLiteral("Трек не найден"));
            // Both directions can be repeated without harm: a second like changes nothing, and
            // removing a like that isn't there is no error. The check before inserting also keeps
            // likeOrder free of duplicates.
            if (on && !t->likedBy.contains(req.userId)) {
                t->likedBy.insert(req.userId);
                t->likeOrder.append(req.userId);
            } else if (!on) {
                t->likedBy.remove(req.userId);
                t->likeOrder.removeAll(req.userId);
            }
            return Response::data(QJsonObject{{"liked", on}, {"likes", int(t->likedBy.size())}});
        };
    };
    server.route("POST", "/api/music/tracks/:id/like", likeRoute(true));
    server.route("DELETE", "/api/music/tracks/:id/like", likeRoute(false));

    server.route("POST", "/api/music/tracks/:id/play", [&server](const Request &req) {
        MusicTrack *t = Music::of(server).track(req.param("id"));
        if (!t)
            return Response::error(404, QStringLiteral("Трек не найден"));
        // Every call counts as one play, whoever sends it and however often.
        ++t->plays;
        return Response::data(QJsonObject{{"plays", double(t->plays)}});
    });

    server.route("GET", "/api/music/tracks/:id/download", [&server](const Request &req) {
        Music &music = Music::of(server);
        MusicTrack *t = music.track(req.param("id"));
        // A hidden track looks like a missing one to everyone but its composer, so the answer
        // doesn't reveal that it exists.
        if (!t || (t->hidden && t->composerId != req.userId))
            return Response::error(404, QStringLiteral("Трек не найден"));
        const QString quality = req.queryValue(QStringLiteral("quality"));
        if (quality != QLatin1String("low") && quality != QLatin1String("high"))
            return Response::error(400, QStringLiteral("Неизвестное качество"));
        if (!music.canDownload(*t, req.userId))
            return Response::error(403, QStringLiteral("Композитор не разрешил скачивать этот трек"));
        // A quality without a file of its own falls back to the track's main audio, so seeded
        // tracks return the same address for both qualities.
        const QString url = t->qualities.value(quality, t->audioUrl);
        // Takes what follows the last dot: "/media/music/demo-0.wav" gives "wav". When no dot is
        // present, section returns the whole address, and a dot in an earlier folder name leaves a
        // slash in the result; both cases are caught by the slash test and become "mp3".
        QString extension = url.section(QLatin1Char('.'), -1);
        if (extension.isEmpty() || extension.contains(QLatin1Char('/')))
            extension = QStringLiteral("mp3");
        // Read from the JSON form to reuse its fallback from stage name to account name. The file
        // name then comes out as "Оля Ветер — Северный ветер.wav" for the first demo track.
        const QString composer = music.trackJson(*t, req.userId).value("composerName").toString();
        return Response::data(QJsonObject{{"url", url}, {"fileName", composer + QStringLiteral(" — ") + t->fileBase + QLatin1Char('.') + extension}});
    });

    server.route("POST", "/api/music/tracks/:id/report", [&server](const Request &req) {
        Music &music = Music::of(server);
        MusicTrack *t = music.track(req.param("id"));
        if (!t)
            return Response::error(404, QStringLiteral("Трек не найден"));
        if (t->composerId == req.userId)
            return Response::error(400, QStringLiteral("Нельзя пожаловаться на свой трек"));
        const QJsonObject body = req.json();
        // The client has to send one of these words exactly; the comment beside it is free text
        // and may be empty.
        static const QStringList reasons{"other", "abuse", "violence", "porn", "spam", "fraud"};
        const QString reason = body.value("reason").toString();
        if (!reasons.contains(reason))
            return Response::error(400, QStringLiteral("Неизвестная причина"));
        // Stores the track's id and not a pointer, so a report outlives the track's deletion.
        music.reports.append({t->id, req.userId, reason, body.value("comment").toString()});
        return Response::data(QJsonObject{{"reported", true}});
    });

    server.route("POST", "/api/music/tracks", [&server](const Request &req) {
        Music &music = Music::of(server);
        const User *me = server.user(req.userId);
        // The account is checked before the body is parsed. All the refusals that follow come
        // before storeFile, so a rejected upload leaves nothing stored.
        if (!me || !me->isComposer)
            return Response::error(403, QStringLiteral("Выкладывать треки могут только композиторы"));
        const QList<FormPart> parts = req.multipart();
        const FormPart *audio = part(parts, "audio");
        // Requiring a file name turns away an ordinary text field that happens to be called
        // "audio".
        if (!audio || audio->fileName.isEmpty() || audio->body.isEmpty())
            return Response::error(400, QStringLiteral("Нужен файл трека"));
        if (audio->body.size() > maxTrackBytes)
            return Response::error(413, QStringLiteral("Файл больше 60 МБ"));
        if (!isAudio(*audio))
            return Response::error(415, QStringLiteral("Это не похоже на звуковой файл"));
        QString title = field(parts, "title").trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Без названия");
        const QString url = server.storeFile(audio->body, audio->fileName, audio->contentType);
        // The reference stays good for the rest of the handler because no other track is added or
        // removed before the answer is built.
        MusicTrack &t = music.add(req.userId, title, url);
        t.genre = field(parts, "genre").trimmed();
        t.description = field(parts, "description").trimmed();
        t.allowDownload = downloadRule(field(parts, "download"));
        // One call fills two fields: the duration is returned and the bit rate is written through
        // the pointer.
        t.durationMs = wavDurationMs(audio->body, &t.kbps);
        // A cover that can't be decoded is skipped without failing the upload, so the track is
        // kept without it. The separate covers route is stricter and answers 415.
        if (const FormPart *cover = part(parts, "cover"); cover && isImage(*cover))
            t.coverUrl = server.storeFile(cover->body, cover->fileName, cover->contentType);
        if (const FormPart *tall = part(parts, "coverTall"); tall && isImage(*tall))
            t.coverTallUrl = server.storeFile(tall->body, tall->fileName, tall->contentType);
        return Response::json(ok({{"track", music.trackJson(t, req.userId)}}));
    });

    server.route("PUT", "/api/music/tracks/:id", [&server](const Request &req) {
        Music &music = Music::of(server);
        MusicTrack *t = music.track(req.param("id"));
        if (!t)
            return Response::error(404, QStringLiteral("Трек не найден"));
        if (t->composerId != req.userId)
            return Response::error(403, QStringLiteral("Это не ваш трек"));
        const QJsonObject body = req.json();
        const QString title = body.value("title").toString().trimmed();
        if (title.isEmpty())
            return Response::error(400, QStringLiteral("Нужно название"));
        // Replaces the whole set of editable fields: a genre or description missing from the body
        // is cleared, and a missing "download" puts the track back on the composer's general
        // setting.
        t->title = title;
        t->genre = body.value("genre").toString().trimmed();
        t->description = body.value("description").toString().trimmed();
        t->allowDownload = downloadRule(body.value("download").toString());
        return Response::data(music.trackJson(*t, req.userId));
    });

    server.route("POST", "/api/music/tracks/:id/covers", [&server](const Request &req) {
        Music &music = Music::of(server);
        MusicTrack *t = music.track(req.param("id"));
        if (!t)
            return Response::error(404, QStringLiteral("Трек не найден"));
        if (t->composerId != req.userId)
            return Response::error(403, QStringLiteral("Это не ваш трек"));
        const QList<FormPart> parts = req.multipart();
        const FormPart *cover = part(parts, "cover");
        const FormPart *tall = part(parts, "coverTall");
        // Both pictures are checked before anything is changed, so one bad file can't leave the
        // track with only half of the update.
        if ((cover && !isImage(*cover)) || (tall && !isImage(*tall)))
            return Response::error(415, QStringLiteral("Обложка должна быть снимком"));
        // Removal runs before the new files are stored, so a request with both removeTall and a
        // coverTall ends with the new picture.
        if (field(parts, "removeTall") == QLatin1String("true"))
            t->coverTallUrl.clear();
        if (cover)
            t->coverUrl = server.storeFile(cover->body, cover->fileName, cover->contentType);
        if (tall)
            t->coverTallUrl = server.storeFile(tall->body, tall->fileName, tall->contentType);
        return Response::json(ok({{"track", music.trackJson(*t, req.userId)}}));
    });

    server.route("DELETE", "/api/music/tracks/:id", [&server](const Request &req) {
        Music &music = Music::of(server);
        MusicTrack *t = music.track(req.param("id"));
        if (!t)
            return Response::error(404, QStringLiteral("Трек не найден"));
        if (t->composerId != req.userId)
            return Response::error(403, QStringLiteral("Это не ваш трек"));
        // The id is copied because t points into the list that the next line changes.
        const QString id = t->id;
        music.tracks.removeIf([&id](const MusicTrack &x) { return x.id == id; });
        return Response::noContent();
    });

    server.route("POST", "/api/music/composer/apply", [&server](const Request &req) {
        Music &music = Music::of(server);
        const User *me = server.user(req.userId);
        if (me && me->isComposer)
            return Response::error(409, QStringLiteral("Вы уже композитор"));
        // The lookup gives an empty application when there is none, so first-time applicants pass.
        // A decided application doesn't block either; the new one replaces it below.
        if (music.applications.value(req.userId).status == QLatin1String("pending"))
            return Response::error(409, QStringLiteral("Заявка уже на проверке"));
        const QList<FormPart> parts = req.multipart();
        const QString pseudonym = field(parts, "pseudonym").trimmed();
        if (pseudonym.size() < 2)
            return Response::error(400, QStringLiteral("Укажите сценическое имя"));
        // The form has to send the word "true"; a missing field counts as not confirmed.
        if (field(parts, "rightsConfirmed") != QLatin1String("true"))
            return Response::error(400, QStringLiteral("Подтвердите права на музыку"));
        const FormPart *sample = part(parts, "sample");
        if (!sample || sample->body.isEmpty())
            return Response::error(400, QStringLiteral("Приложите пример трека"));
        if (sample->body.size() > maxTrackBytes)
            return Response::error(413, QStringLiteral("Файл больше 60 МБ"));
        MusicApplication a;
        a.status = QStringLiteral("pending");
        a.pseudonym = pseudonym;
        a.about = field(parts, "about").trimmed();
        a.links = field(parts, "links").trimmed();
        // The sample is stored only after every check has passed, so a refused application leaves
        // no file behind.
        a.sampleUrl = server.storeFile(sample->body, sample->fileName, sample->contentType);
        // Must come before approveLater, which finds the application in this map and may approve
        // it immediately.
        music.applications.insert(req.userId, a);
        approveLater(server, req.userId);
        return Response::json(ok());
    });

    // The profile routes below capture this by copy, because the local variable is gone once
    // install returns. It is false for an unknown user too.
    auto composerOnly = [&server](const Request &req) {
        const User *me = server.user(req.userId);
        return me && me->isComposer;
    };

    server.route("PUT", "/api/music/me/profile", [&server, composerOnly](const Request &req) {
        if (!composerOnly(req))
            return Response::error(403, QStringLiteral("Профиль есть только у композиторов"));
        const QJsonObject body = req.json();
        // Checked before the profile is touched, so a wrong type changes nothing. Leaving the key
        // out is allowed.
        if (!body.value("downloads").isBool() && body.contains("downloads"))
            return Response::error(400, QStringLiteral("Неверное значение скачивания"));
        // Creates the profile if the composer has none yet. The text fields are replaced even when
        // missing from the body, which clears them, while downloads keeps its value unless it was
        // sent.
        MusicProfile &profile = Music::of(server).profiles[req.userId];
        profile.about = body.value("about").toString().trimmed();
        profile.links = body.value("links").toString().trimmed();
        if (body.contains("downloads"))
            profile.downloads = body.value("downloads").toBool();
        return Response::data(QJsonObject{{"saved", true}});
    });

    server.route("POST", "/api/music/me/avatar", [&server, composerOnly](const Request &req) {
        if (!composerOnly(req))
            return Response::error(403, QStringLiteral("Профиль есть только у композиторов"));
        const QList<FormPart> parts = req.multipart();
        const FormPart *image = part(parts, "image");
        if (!image || !isImage(*image))
            return Response::error(415, QStringLiteral("Нужен снимок"));
        // The profile picture takes precedence over the account's avatar wherever tracks and
        // composers are shown.
        Music::of(server).profiles[req.userId].avatarUrl = server.storeFile(image->body, image->fileName, image->contentType);
        return Response::json(ok());
    });

    server.route("DELETE", "/api/music/me/avatar", [&server, composerOnly](const Request &req) {
        if (!composerOnly(req))
            return Response::error(403, QStringLiteral("Профиль есть только у композиторов"));
        MusicProfile &profile = Music::of(server).profiles[req.userId];
        if (profile.avatarUrl.isEmpty())
            return Response::error(409, QStringLiteral("Снимок и так из профиля"));
        // With the field empty, readers go back to the account's avatar.
        profile.avatarUrl.clear();
        return Response::noContent();
    });

    server.route("POST", "/api/music/me/rename", [&server, composerOnly](const Request &req) {
        if (!composerOnly(req))
            return Response::error(403, QStringLiteral("Имя есть только у композиторов"));
        const QString name = req.json().value("name").toString().trimmed();
        // Measured after trimming and in UTF-16 units, so a character outside the basic plane
        // counts as two.
        if (name.size() < 2 || name.size() > 64)
            return Response::error(400, QStringLiteral("Имя — от 2 до 64 знаков"));
        // Only the requested name is recorded. Tracks and the composer page go on showing
        // composerName, and the client sees the request as "pendingName" in its own profile.
        Music::of(server).profiles[req.userId].pendingName = name;
        return Response::data(QJsonObject{{"pendingName", name}});
    });
}

} // namespace

} // namespace dev

VORN_DEV_MODULE(60, dev::install)
