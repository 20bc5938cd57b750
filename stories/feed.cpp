/*
 * Keeps the signed-in user's stories in memory and in step with the service. Frames come in
 * through a full reload: hub events and successful deletions call load(), whose reply is parsed
 * into groups and announced through changed(). Viewing and liking patch the held frames in place
 * instead. When the account session ends, the list and both request flags are reset together. The
 * run helpers at the end only read a group and split its frames into stories.
 */
#include "stories/feed.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/jsonread.h"
#include "core/serviceregistry.h"
#include "services/restpath.h"
#include "store/store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace story {

namespace {

// A JSON number that holds a whole int, else the fallback.
int wholeInt(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // The range test has to come before the cast, since converting a double outside int is
    // undefined. 7.5 and 1e12 both give the fallback.
    if (!std::isfinite(d) || d != std::floor(d) || d < double(INT_MIN) || d > double(INT_MAX))
        return fallback;
    return int(d);
}

Story parseStory(const QJsonObject &o)
{
    Story s;
    s.id = jsonString(o, "id");
    s.userId = jsonString(o, "userId");
    s.mediaUrl = jsonString(o, "mediaUrl");
    s.isVideo = o.value(QLatin1String("mediaType")).toString() == QLatin1String("video");
    s.text = jsonString(o, "text");
    // Missing or fractional values become 5 before the clamp, so 7.5 gives 5, 90 gives 60 and 0
    // gives 2.
    s.duration = std::clamp(wholeInt(o.value(QLatin1String("duration")), 5), 2, 60);
    s.isViewed = o.value(QLatin1String("isViewed")).toBool();
    s.isOwn = o.value(QLatin1String("isOwn")).toBool();
    s.isLiked = o.value(QLatin1String("isLiked")).toBool();
    s.createdAt = parseTime(jsonString(o, "createdAt"));
    s.likesCount = std::max(0, wholeInt(o.value(QLatin1String("likesCount")), 0));
    s.viewsCount = std::max(0, wholeInt(o.value(QLatin1String("viewsCount")), 0));
    s.musicStartMs = std::max(0, wholeInt(o.value(QLatin1String("musicStartMs")), 0));
    s.overlaysJson = jsonString(o, "overlaysJson");
    s.batchId = jsonString(o, "batchId");
    const QJsonObject music = o.value(QLatin1String("music")).toObject();
    if (!music.isEmpty()) {
        s.musicUrl = jsonString(music, "audioUrl");
        QStringList label;
        for (const char *key : {"artist", "title"})
            if (const QString part = jsonString(music, key); !part.isEmpty())
                label << part;
        s.musicLabel = label.join(QStringLiteral(" — "));
        s.envelope = QByteArray::fromBase64(jsonString(music, "envelopeB64").toLatin1());
    }
    return s;
}

} // namespace

Feed::Feed()
{
    connect(Hub::instance(), &Hub::event, this, [this](const QString &target, const QJsonArray &) { onHubEvent(target); });
    // The next account must not see the last one's stories, nor get an answer meant for it.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            groups.clear();
            // load() clears this flag in its reply, but a cancelled reply returns before that.
            // Left set, it would make every later load() just queue.
            loading = false;
            loadPending = false;
            emit changed();
        });
    });
}

Feed::~Feed() = default;

Feed *Feed::instance()
{
    // A QPointer turns null when the object is deleted, so the next call builds a new feed instead
    // of returning a dead one.
    static QPointer<Feed> feed;
    if (!feed)
        feed = ServiceRegistry::adopt(new Feed);
    return feed;
}

void Feed::onHubEvent(const QString &target)
{
    if (target.startsWith(QLatin1String("Story")))
        load();
}

QList<Group> Feed::parse(const QJsonValue &data)
{
    const QHash<QString, QString> &contacts = Store::instance()->contactNames;
    QList<Group> out;
    for (const QJsonValue &v : data.toArray()) {
        const QJsonObject o = v.toObject();
        Group g;
        g.userId = jsonString(o, "userId");
        g.displayName = jsonString(o, "displayName");
        if (g.displayName.isEmpty())
            g.displayName = jsonString(o, "username");
        if (const QString saved = contacts.value(g.userId); !saved.isEmpty())
            g.displayName = saved;
        g.avatarUrl = jsonString(o, "avatarUrl");
        g.isVip = o.value(QLatin1String("isVip")).toBool();
        g.user = parsePerson(o);
        for (const QJsonValue &sv : o.value(QLatin1String("stories")).toArray()) {
            // A frame without media is dropped, and an author left with no frames gets no group.
            Story s = parseStory(sv.toObject());
            if (!s.mediaUrl.isEmpty())
                g.stories.append(s);
        }
        if (!g.stories.isEmpty())
            out.append(g);
    }
    return out;
}

void Feed::load()
{
    if (loading) {
        loadPending = true;
        return;
    }
    loading = true;
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/stories"), [this](const Reply &reply) {
        // Cancelled with its account: the reset already cleared what waited for it.
        if (reply.cancelled)
            return;
        loading = false;
        if (reply.ok()) {
            // Replaces the list as a whole, so pointers got from group() before this are no longer
            // valid.
            groups = parse(reply.data());
            emit changed();
        }
        // Runs after a failed reply too, so a queued request isn't lost. loading is already false
        // here, or this load() would only queue itself again.
        if (loadPending) {
            loadPending = false;
            load();
        }
    });
}

// Marks the first unviewed frame with this id at once, without waiting for the service, and
// ignores the reply. An unknown or already viewed id does nothing: no request and no changed().
// Own frames are marked only locally.
void Feed::markViewed(const QString &storyId)
{
    for (Group &g : groups) {
        for (Story &s : g.stories) {
            if (s.id != storyId || s.isViewed)
                continue;
            s.isViewed = true;
            if (!s.isOwn) {
                if (const QString segment = pathSegment(s.id); !segment.isEmpty())
                    Api::instance()->call(QStringLiteral("POST"), QStringLiteral("/stories/%1/view").arg(segment),
                                          [](const Reply &) {});
            }
            emit changed();
            return;
        }
    }
}

void Feed::like(const Story &story, std::function<void(int, bool)> done)
{
    const QString segment = pathSegment(story.id);
    if (segment.isEmpty())
        return;
    // Copied out because the caller's story may be gone by the time the reply comes.
    const QString key = story.runKey();
    const QString author = story.userId;
    Api::instance()->call(QStringLiteral("POST"), QStringLiteral("/stories/%1/like").arg(segment),
                          [this, key, author, done = std::move(done)](const Reply &reply) {
        if (!reply.ok())
            return;
        const QJsonObject o = reply.data().toObject();
        const int count = std::max(0, wholeInt(o.value(QLatin1String("likesCount")), 0));
        const bool liked = o.value(QLatin1String("isLiked")).toBool();
        // The groups may have been reloaded meanwhile, so the frames are looked up anew by author
        // and run key. Every frame of the run gets the same count and flag. changed() is not
        // emitted here; done carries the result.
        for (Group &g : groups) {
            if (g.userId != author)
                continue;
            for (Story &s : g.stories)
                if (s.runKey() == key) {
                    s.likesCount = count;
                    s.isLiked = liked;
                }
        }
        if (done)
            done(count, liked);
    });
}

void Feed::remove(const Story &story, bool whole, std::function<void(bool)> done)
{
    const QString segment = pathSegment(story.id);
    if (segment.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    QString path = QStringLiteral("/stories/%1").arg(segment);
    if (whole)
        path += QStringLiteral("?whole=true");
    Api::instance()->call(QStringLiteral("DELETE"), path, [this, done = std::move(done)](const Reply &reply) {
        // done hears the outcome before the reload starts, so groups may still hold the removed
        // frames at that moment.
        if (done)
            done(reply.ok());
        if (reply.ok())
            load();
    });
}

// The pointer goes into groups and lasts only until that list next changes; null when the author
// has no group.
const Group *Feed::group(const QString &userId) const
{
    for (const Group &g : groups)
        if (g.userId == userId)
            return &g;
    return nullptr;
}

QList<QPair<int, int>> batchRuns(const Group &group)
{
    QList<QPair<int, int>> runs;
    const int n = int(group.stories.size());
    int start = 0;
    // i goes one past the end so that the last run is closed by the same branch. Keys A A B A give
    // (0,2), (2,3), (3,4): a key that returns later starts a new run. An empty group gives no
    // runs.
    for (int i = 1; i <= n; ++i) {
        if (i == n || group.stories.at(i).runKey() != group.stories.at(start).runKey()) {
            if (start < i)
                runs.append({start, i});
            start = i;
        }
    }
    return runs;
}

QList<bool> unseenRuns(const Group &group)
{
    QList<bool> flags;
    for (const auto &[from, to] : batchRuns(group)) {
        bool unseen = false;
        for (int i = from; i < to && !unseen; ++i)
            unseen = !group.stories.at(i).isViewed;
        flags.append(unseen);
    }
    return flags;
}

} // namespace story
