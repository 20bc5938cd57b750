// Stories against the loopback stand-in: the feed and its reloads, the service's rights, the
// viewer stepping on a manual clock, and publishing (one batch, clean copies, strip edits while
// uploading, token renewal).

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "platform/mediaplayer.h"
#include "platform/network.h"
#include "services/mediapolicy.h"
#include "services/privatetemp.h"
#include "stories/feed.h"
#include "stories/storiesbar.h"
#include "stories/storycomposer.h"
#include "stories/storymedia.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "tests/stories/stories_env.h"
#include "tests/testenv.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>

using storiestest::field;
using storiestest::filePart;

namespace {

// Returns standard output followed by standard error, since the tools used here spread their
// reports over both. A program that can't be started or takes longer than 60 seconds gives an
// empty string. The exit code is not passed on, so callers judge by the text or by the file that
// should have been made.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A story with just these fields set; all others, such as isVideo, isOwn and batchId, keep their
// defaults. The duration is in seconds: the viewer steps past the default 2 once its clock has
// moved 2000 ms.
story::Story frame(const QString &id, const QString &user, const QString &media, int duration = 2)
{
    story::Story s;
    s.id = id;
    s.userId = user;
    s.mediaUrl = media;
    s.duration = duration;
    return s;
}

// Answers the next question card with yes.
void confirmNextQuestion()
{
    // The card appears only after the call that asks, so this must be armed before that call. One
    // timer answers one card and is then disposed of. If no card ever shows up it goes on polling,
    // and would say yes to a question of a later test.
    auto *poll = new QTimer(qApp);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *card = qobject_cast<QuestionCard *>(w); card && !card->isHidden()) {
                poll->deleteLater();
                card->answer(QuestionCard::Yes);
                return;
            }
    });
    poll->start();
}

} // namespace

// The slots run in the order of their declaration and share one server, one window and one folder,
// so some lean on earlier ones: the audience test expects the first story ever uploaded to get the
// id s5, and the preview test plays the holiday.mp4 left by the remuxing test. Outside the
// audience test the signed-in user is u1. Tests that count requests clear the log first.
class TestStories : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    QNetworkAccessManager net;
    QTemporaryDir files;
    QWidget *window = nullptr;

    // Another user's client over REST; returns the status and fills *answer.
    int requestAs(const QString &userId, const QByteArray &verb, const QString &path, QJsonValue *answer = nullptr)
    {
        return storiestest::requestAs(server, net, userId, verb, path, answer);
    }

    // The tokens are issued for the device id of the session store, while requestAs() uses a
    // device of its own, so REST calls as the same user have separate tokens. Only the session is
    // switched: a caller who needs the new user's feed has to load it afterwards.
    void signInAs(const QString &userId)
    {
        const QJsonObject auth = server->issueTokens(userId, SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), userId);
    }

    // The spy is connected before load() and wait() counts only signals that arrive while it
    // waits. That works because the feed answers from the event loop, not from inside load().
    // False means that nothing changed within 5 seconds.
    bool loadFeed()
    {
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        story::Feed::instance()->load();
        return changed.wait(5000);
    }

    // Writes a JPEG of w by h stored pixels and returns its path. With withExif it also gets a
    // position, a camera model and orientation 6, which asks for a quarter turn when shown, so 160
    // by 90 is seen as 90 by 160. Without exiftool the file stays untagged, and callers that
    // depend on the tags have to check for the tool themselves.
    QString photo(const QString &name, int w, int h, bool withExif)
    {
        const QString path = files.filePath(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        // A blue strip over the left quarter makes the picture lopsided: at a width of 160 it
        // covers columns 0 to 39, at 90 columns 0 to 21.
        for (int x = 0; x < w / 4; ++x)
            for (int y = 0; y < h; ++y)
                image.setPixelColor(x, y, Qt::blue);
        image.save(path, "JPEG", 90);
        // The # makes exiftool take 6 as the raw number rather than as a description, and
        // -overwrite_original keeps it from leaving a backup file beside the picture.
        if (withExif && !QStandardPaths::findExecutable("exiftool").isEmpty())
            runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", "-GPSLatitude=55.7558", "-GPSLatitudeRef=N",
                                 "-GPSLongitude=37.6173", "-GPSLongitudeRef=E", "-Model=Secret Phone", path});
        return path;
    }

    QList<const dev::LoggedRequest *> uploads() const { return storiestest::uploads(server); }

private slots:
    // The order matters: the address is known only once the server listens, it has to be in the
    // settings before the program talks to the service, and tokens can be issued only by the
    // running server.
    void initTestCase()
    {
        QVERIFY(files.isValid());
        server = new dev::Server(this);
        QVERIFY(server->listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        Theme::instance();
        signInAs(QStringLiteral("u1"));
        window = new QWidget;
        window->resize(1200, 800);
        window->show();
    }

    void cleanupTestCase()
    {
        // The window has no parent, so it is deleted by hand while the application still exists.
        // The server is a child of the test object and goes with that.
        delete window;
    }

    void feedShowsTheDemoAuthorsInReplyOrder()
    {
        QVERIFY(loadFeed());
        const auto &groups = story::Feed::instance()->groups;
        QStringList authors;
        for (const story::Group &g : groups)
            authors << g.userId;
        QVERIFY2(authors.contains("u2") && authors.contains("u3"), qPrintable(authors.join(',')));
        const story::Group *maria = story::Feed::instance()->group("u2");
        QVERIFY(maria);
        // Both of this author's frames form a single run, which means they belong to one batch;
        // the like test below builds on the same pair.
        QCOMPARE(story::batchRuns(*maria).size(), 1);
        QCOMPARE(maria->stories.size(), 2);

        StoriesBar bar;
        bar.resize(400, 92);
        // The bar has a circle for the signed-in user even without a story of their own. With
        // groups for u2 and u3 only, that makes three items; if u1 has a group already, nothing is
        // added.
        QCOMPARE(bar.items.size(), groups.size() + (story::Feed::instance()->group("u1") ? 0 : 1));
        QCOMPARE(bar.items.first().name, QStringLiteral("Моя история"));
        QSignalSpy compose(&bar, &StoriesBar::compose);
        QSignalSpy open(&bar, &StoriesBar::openUser);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, 36)); // left margin counts for the first circle
        QCOMPARE(compose.size(), 1);
        // x is 131: a margin of 8, one whole item of 82 and half of the next, so the click lands
        // in the middle of the second circle.
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(8 + 82 + 41, 36));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toString(), bar.items.at(1).userId);
    }

    // The first call sends a request at once, and the other five arrive while it is under way and
    // share a single follow-up. Six calls therefore give two requests and two change signals. The
    // follow-up can't be dropped, as the answer under way may predate whatever caused the later
    // calls.
    void loadsAskedForMeanwhileFoldIntoOne()
    {
        server->clearRequestLog();
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        for (int i = 0; i < 6; ++i)
            story::Feed::instance()->load();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 5000);
        // Time for a third request to show itself; the count would otherwise be taken just as the
        // second answer came in.
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", "/api/stories"), 2);
    }

    void anAccountLeavingTakesItsFeedAlong()
    {
        QPointer<AccountSession> session = new AccountSession;
        QVERIFY(loadFeed());
        QVERIFY(!story::Feed::instance()->groups.isEmpty());
        server->clearRequestLog();
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        story::Feed::instance()->load(); // the answer comes after the account has left
        // Called in the same turn of the event loop as load(), so the answer can't have been
        // handled yet. Ending the session empties the feed and signals that once, before end()
        // returns.
        session->end();
        QCOMPARE(changed.size(), 1);
        QVERIFY(story::Feed::instance()->groups.isEmpty());
        QTRY_COMPARE(server->requestCount("GET", "/api/stories"), 1);
        // The request still reached the server, so its answer can come in during this wait. It
        // must be dropped: filling the groups again would show the old account's stories to the
        // next one.
        QTest::qWait(200);
        QCOMPARE(changed.size(), 1);
        QVERIFY(story::Feed::instance()->groups.isEmpty());
        QPointer<AccountSession> next = new AccountSession;
        QVERIFY(loadFeed()); // the next account loads afresh
        QVERIFY(!story::Feed::instance()->groups.isEmpty());
        next->end();
    }

    void storyEventsReloadTheFeed()
    {
        Hub::instance()->start();
        // An event is invoked on the user's connection, so the hub has to be connected before the
        // first one is sent.
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        server->invokeOnUser("u1", "StoryCreated", {QJsonObject{}});
        QVERIFY(changed.wait(5000));
        changed.clear();
        // Two events in a row, one with its name in a different case and both without arguments.
        // Only one further change is asked for, because reloads requested while one is running
        // fold together.
        server->invokeOnUser("u1", "storyCreated", {});
        server->invokeOnUser("u1", "StoryDeleted", {});
        QVERIFY(changed.wait(5000));
    }

    void theServiceHoldsItsRights()
    {
        // Someone else's story: no deleting, no viewers list.
        QCOMPARE(requestAs("u1", "DELETE", "/stories/s1"), 403);
        QCOMPARE(requestAs("u1", "DELETE", "/stories/s1?whole=true"), 403);
        QCOMPARE(requestAs("u1", "GET", "/stories/s1/viewers"), 403);
        // The author sees who viewed; nobody likes their own story.
        QCOMPARE(requestAs("u1", "POST", "/stories/s1/view"), 200);
        QJsonValue rows;
        QCOMPARE(requestAs("u2", "GET", "/stories/s1/viewers", &rows), 200);
        QCOMPARE(rows.toArray().size(), 1);
        QCOMPARE(rows.toArray().first().toObject().value("userId").toString(), QStringLiteral("u1"));
        QCOMPARE(requestAs("u2", "POST", "/stories/s1/like"), 403);
        // A like covers the author's whole batch.
        QJsonValue liked;
        // A second like takes the first back, and this shows that the batch has one like between
        // its frames: liking s2 sets it and raises the count to 1, then liking s1 finds it set and
        // clears it, so isLiked comes back false.
        QCOMPARE(requestAs("u1", "POST", "/stories/s2/like", &liked), 200);
        QCOMPARE(liked.toObject().value("likesCount").toInt(), 1);
        QCOMPARE(requestAs("u1", "POST", "/stories/s1/like", &liked), 200);
        QCOMPARE(liked.toObject().value("isLiked").toBool(), false);
        QCOMPARE(requestAs("u1", "GET", "/limits", &rows), 200);
        QCOMPARE(rows.toObject().value("story.caption").toInt(), 200);
    }

    void audienceDecidesWhoGetsAStory()
    {
        // u2 publishes a story shown only to u3.
        signInAs("u2");
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("only.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        // Audience 2 limits the story to the users listed in audienceIds. The members are set
        // directly, in place of the choices a user would make in the composer.
        c->audience = 2;
        c->audienceIds = {"u3"};
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        // Back to u1, whom the following tests expect to be signed in.
        signInAs("u1");
        // Ids are handed out in sequence, so this holds only while no earlier test publishes
        // anything.
        const QString newest = QStringLiteral("s5"); // the demo holds s1..s4
        // Fetches the feed as the given user and looks through every group for the new id. Since
        // the server decides what each user receives, asking it directly shows its filtering and
        // not that of the client.
        const auto holds = [this, newest](const QString &user) {
            QJsonValue feed;
            requestAs(user, "GET", "/stories", &feed);
            for (const QJsonValue &g : feed.toArray())
                for (const QJsonValue &s : g.toObject().value("stories").toArray())
                    if (s.toObject().value("id").toString() == newest)
                        return true;
            return false;
        };
        QVERIFY(holds("u3"));
        QVERIFY(!holds("u4"));
        // The answer is 404 and not the 403 that a visible story of someone else gives for a
        // forbidden action, so a user outside the audience isn't told that the story exists.
        QCOMPARE(requestAs("u4", "POST", QStringLiteral("/stories/%1/view").arg(newest)), 404);
        QCOMPARE(requestAs("u4", "POST", QStringLiteral("/stories/%1/like").arg(newest)), 404);
        QCOMPARE(requestAs("u3", "POST", QStringLiteral("/stories/%1/view").arg(newest)), 200);
    }

    void theFeedMarksAndRemovesOnlyWhatItShould()
    {
        QVERIFY(loadFeed());
        story::Feed *feed = story::Feed::instance();
        QString unseen;
        for (const story::Group &g : std::as_const(feed->groups))
            for (const story::Story &s : g.stories)
                if (!s.isOwn && !s.isViewed && unseen.isEmpty())
                    unseen = s.id;
        QVERIFY2(!unseen.isEmpty(), "the demo feed holds no unseen frame");
        server->clearRequestLog();
        QSignalSpy changed(feed, &story::Feed::changed);
        feed->markViewed(unseen);
        // Checked without waiting: the frame is marked and the change signalled inside
        // markViewed(), before the service has answered.
        QCOMPARE(changed.size(), 1);
        QTRY_COMPARE(server->requestCount("POST", QStringLiteral("/api/stories/%1/view").arg(unseen)), 1);
        feed->markViewed(unseen); // seen already: nothing more goes out
        feed->markViewed(QStringLiteral("no-such-frame"));
        QCOMPARE(changed.size(), 1);

        // An own frame is marked here only; the service is not told.
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("own.jpg", 90, 160, false)});
        static_cast<StoryComposer *>(composer.data())->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QVERIFY(loadFeed());
        const story::Group *mine = feed->group("u1");
        QVERIFY(mine);
        // A copy, because the reloads further down replace the feed's groups, and a pointer into
        // them would be left dangling.
        story::Story own = mine->stories.last();
        QVERIFY(own.isOwn);
        // Cleared by hand so that markViewed() meets an unseen frame. Were the frame marked as
        // seen already, it would be passed over for that reason, and the zero count below would
        // say nothing about own frames.
        for (story::Group &g : feed->groups)
            for (story::Story &s : g.stories)
                if (s.id == own.id)
                    s.isViewed = false;
        server->clearRequestLog();
        feed->markViewed(own.id);
        QTest::qWait(100);
        QCOMPARE(server->requestCount("POST", QStringLiteral("/api/stories/%1/view").arg(own.id)), 0);

        // Removing someone else's frame is refused: reported as such, and no reload follows.
        const story::Group *maria = feed->group("u2");
        QVERIFY(maria);
        // Counts the callbacks, so one that runs twice is noticed too. The flag removed starts as
        // true, so that a refusal has to change it.
        int answers = 0;
        bool removed = true;
        server->clearRequestLog();
        feed->remove(maria->stories.first(), false, [&](bool ok) {
            ++answers;
            removed = ok;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
        QVERIFY(!removed);
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", "/api/stories"), 0);
        // An own frame goes, and the feed is loaded again without it.
        feed->remove(own, false, [&](bool ok) {
            ++answers;
            removed = ok;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, 5000);
        QVERIFY(removed);
        QTRY_VERIFY_WITH_TIMEOUT(server->requestCount("GET", "/api/stories") >= 1, 5000);
        // If this was the user's only story, the whole group disappears from the feed, so a
        // missing group counts as success and must be tested before its stories are looked at.
        QTRY_VERIFY_WITH_TIMEOUT(!feed->group("u1") || std::none_of(feed->group("u1")->stories.cbegin(), feed->group("u1")->stories.cend(),
                                                                   [&](const story::Story &s) { return s.id == own.id; }),
                                 5000);
        // An id that may not enter a path is answered at once, with nothing sent.
        story::Story odd = own;
        // Put into the address as it stands, this id would climb out of /stories and name another
        // resource. The count is compared without waiting because the refusal is delivered inside
        // remove() itself.
        odd.id = QStringLiteral("../users/me");
        feed->remove(odd, true, [&](bool ok) {
            ++answers;
            removed = ok;
        });
        QCOMPARE(answers, 3);
        QVERIFY(!removed);
    }

    void viewerStepsOnTheClock()
    {
        // Replaces the program's clock within this scope, so frames move on only when the test
        // advances it and the checks don't depend on how fast the machine is.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        // Local paths in someone else's stories are never read: the frame fails and lasts its time.
        story::Group a;
        a.userId = "ua";
        a.displayName = "A";
        a.stories = {frame("a1", "ua", "/etc/hostname"), frame("a2", "ua", "/etc/hostname", 3)};
        story::Group b;
        b.userId = "ub";
        b.displayName = "B";
        b.stories = {frame("b1", "ub", "/etc/hosts")};
        QPointer<StoryViewer> viewer = StoryViewer::open(window, {a, b}, "ua", true);
        QVERIFY(viewer);
        QCOMPARE(viewer->groupIndex, 0);
        QVERIFY(viewer->failed);
        QVERIFY(viewer->photo.isNull());
        // 1000 of the first frame's 2000 ms gives a progress of one half. The next 1100 ms make
        // 2100, just past the end, and the second frame shows.
        clock.advance(1000);
        QCOMPARE(viewer->frameIndex, 0);
        QVERIFY(qAbs(viewer->progress() - 0.5) < 0.02);
        clock.advance(1100);
        QCOMPARE(viewer->frameIndex, 1);

        // Holding pauses, the release resumes without stepping.
        const QPointF centre = viewer->frameArea().center();
        QTest::mousePress(viewer, Qt::LeftButton, {}, centre.toPoint());
        // 300 ms with the button down is enough to be taken as a hold instead of a tap. The 5000
        // ms that follow would outlast this 3 second frame if the pause didn't stop its time.
        clock.advance(300);
        QVERIFY(viewer->isPaused());
        QVERIFY(viewer->holding);
        clock.advance(5000);
        QCOMPARE(viewer->frameIndex, 1);
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(!viewer->isPaused());
        QCOMPARE(viewer->frameIndex, 1);
        // A short tap in the middle toggles the pause.
        QTest::mouseClick(viewer, Qt::LeftButton, {}, centre.toPoint());
        QVERIFY(viewer->isPaused());
        QTest::keyClick(viewer, Qt::Key_Space);
        QVERIFY(!viewer->isPaused());

        // At most 400 ms of this frame's 3000 have run by now: 100 left over from the step and 300
        // up to the hold. Another 3100 is sure to end it, but goes at most 500 ms into the next
        // user's 2000 ms frame, so exactly one step is taken.
        clock.advance(3100);
        QCOMPARE(viewer->groupIndex, 1);
        QTest::keyClick(viewer, Qt::Key_Left); // back from a user's first frame: the previous user's first unviewed
        QCOMPARE(viewer->groupIndex, 0);
        QCOMPARE(viewer->frameIndex, 0);
        QTest::keyClick(viewer, Qt::Key_Down);
        QCOMPARE(viewer->groupIndex, 1);
        // Past the 2000 ms of the last user's only frame. With nothing left to show the viewer
        // closes itself, and it is deleted from the event loop, which is why the check is
        // repeated.
        clock.advance(2100);
        QTRY_VERIFY(!viewer);
    }

    void viewerRepliesAreKeyedByAuthor()
    {
        QVERIFY(loadFeed());
        // A copy, so that the indexes found here stay valid even if the feed is changed by the
        // answer to the like.
        const auto groups = story::Feed::instance()->groups;
        int maria = -1;
        for (int i = 0; i < groups.size(); ++i)
            if (groups.at(i).userId == "u2")
                maria = i;
        QVERIFY(maria >= 0 && groups.size() >= 2);
        // Any neighbour will do: with Maria at 2 it is 1, with her at 0 it is also 1. At least two
        // groups are needed, which the line above makes sure of.
        const int other = maria > 0 ? maria - 1 : maria + 1;
        QPointer<StoryViewer> viewer = StoryViewer::open(window, groups, "u2", false);
        viewer->setCurrent(maria, 0);
        const bool before = viewer->groups.at(maria).stories.first().isLiked;
        viewer->like();
        viewer->setCurrent(other, 0); // the user moves on before the service answers
        QTRY_VERIFY_WITH_TIMEOUT(story::Feed::instance()->group("u2")->stories.first().isLiked != before, 5000);
        // The answer has to find its author by id. Both of her frames flip, as the like covers the
        // batch, although another author is on screen by then; the loop after this checks that the
        // group on screen didn't receive her stories instead.
        for (const story::Story &s : viewer->groups.at(maria).stories)
            QCOMPARE(s.isLiked, !before);
        for (const story::Story &s : viewer->groups.at(other).stories)
            QVERIFY(s.userId != "u2");
        viewer->close();
        QTRY_VERIFY(!viewer);
    }

    void aLateErrorOfThePreviousVideoLeavesTheNextFrameAlone()
    {
        const QString video = files.filePath("late.mp4");
        runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x112:r=10:d=1", "-c:v", "mpeg4", video});
        if (!QFile::exists(video))
            QSKIP("ffmpeg is not installed");
        const QString still = photo("after.jpg", 90, 160, false);
        // Local files are shown only after they have been registered like this; an unregistered
        // path makes the frame fail, as in the clock test above. Both are taken off the list again
        // at the end.
        trustLocalMedia(video);
        trustLocalMedia(still);
        story::Group g;
        g.userId = "u1";
        story::Story first = frame("v", "u1", video);
        first.isVideo = true;
        g.stories = {first, frame("p", "u1", still)};
        QPointer<StoryViewer> viewer = StoryViewer::open(window, {g}, "u1", true);
        // Held weakly, since the viewer may delete the player as soon as the frame changes.
        QPointer<MediaPlayer> old = viewer->videoPlayer;
        QVERIFY(old);
        viewer->setCurrent(0, 1);
        QVERIFY(!viewer->failed);
        QVERIFY(viewer->ready);
        // If the old player is still alive, an error from it is simulated after the still picture
        // has been shown. The viewer must not apply it to the frame now on screen, or a good
        // picture would be marked as failed.
        if (old)
            emit old->errorOccurred(MediaPlayer::ResourceError, QStringLiteral("late"));
        QVERIFY(!viewer->failed);
        viewer->close();
        QTRY_VERIFY(!viewer);
        forgetLocalMedia(video);
        forgetLocalMedia(still);
    }

    void afterADeletionTheViewerShowsTheFrameThatFollows()
    {
        server->clearRequestLog();
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("d1.jpg", 90, 160, false), photo("d2.jpg", 90, 160, false),
                                                                      photo("d3.jpg", 90, 160, false)});
        static_cast<StoryComposer *>(composer.data())->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        const QByteArray batch = field(*uploads().first(), "batchId");
        QVERIFY(loadFeed());
        story::Group mine = *story::Feed::instance()->group("u1");
        // Keeps only the three frames just published, as the group may hold stories from other
        // tests. Frames of one batch share the batchId that was sent with the uploads.
        mine.stories.erase(std::remove_if(mine.stories.begin(), mine.stories.end(),
                                          [&](const story::Story &s) { return s.batchId.toUtf8() != batch; }),
                           mine.stories.end());
        QCOMPARE(mine.stories.size(), 3);
        const QStringList ids{mine.stories.at(0).id, mine.stories.at(1).id, mine.stories.at(2).id};
        // A second author after the own group, so that there is somewhere to go once the last own
        // frame is deleted.
        const story::Group maria = *story::Feed::instance()->group("u2");
        QPointer<StoryViewer> viewer = StoryViewer::open(window, {mine, maria}, "u1", false);
        const auto shownId = [&] { return viewer->currentStory() ? viewer->currentStory()->id : QString(); };

        // The middle frame goes: the one after it takes its place.
        viewer->setCurrent(0, 1);
        confirmNextQuestion();
        viewer->removeCurrent(false);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->groups.at(0).stories.size(), 2, 5000);
        QCOMPARE(viewer->groupIndex, 0);
        QCOMPARE(shownId(), ids.at(2));
        // The last frame goes: the new last one shows.
        confirmNextQuestion();
        viewer->removeCurrent(false);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->groups.at(0).stories.size(), 1, 5000);
        QCOMPARE(shownId(), ids.at(0));
        // The author's only frame goes: the next author's story follows.
        confirmNextQuestion();
        viewer->removeCurrent(false);
        QTRY_COMPARE_WITH_TIMEOUT(viewer->groups.size(), 1, 5000);
        QCOMPARE(viewer->groupIndex, 0);
        QCOMPARE(viewer->groups.at(0).userId, QStringLiteral("u2"));
        QCOMPARE(viewer->frameIndex, 0);
        viewer->close();
        QTRY_VERIFY(!viewer);

        // The whole story of the only author shown goes: the viewer closes.
        composer = StoryComposer::openWith(window, {photo("w1.jpg", 90, 160, false), photo("w2.jpg", 90, 160, false)});
        static_cast<StoryComposer *>(composer.data())->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QVERIFY(loadFeed());
        mine = *story::Feed::instance()->group("u1");
        // Taken from the last story, the newest one, so that what follows works on the two frames
        // just published and on nothing older.
        const QString newest = mine.stories.last().batchId;
        mine.stories.erase(std::remove_if(mine.stories.begin(), mine.stories.end(), [&](const story::Story &s) { return s.batchId != newest; }),
                           mine.stories.end());
        QCOMPARE(mine.stories.size(), 2);
        viewer = StoryViewer::open(window, {mine}, "u1", false);
        confirmNextQuestion();
        // True asks for the whole batch, so a single confirmed question deletes both frames.
        viewer->removeCurrent(true);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer, 5000);
        QVERIFY(loadFeed());
        // The group is missing when the user has no story left; the empty list stands in for it.
        // Neither the deleted batch nor one of the three frames deleted singly may have come back.
        for (const story::Story &s : story::Feed::instance()->group("u1") ? story::Feed::instance()->group("u1")->stories : QList<story::Story>())
            QVERIFY(s.batchId != newest && !ids.contains(s.id));
    }

    void publishingSendsOneBatchOfCleanCopies()
    {
        server->clearRequestLog();
        // The name is telling on purpose: the upload has to be called story.jpg, so nothing of the
        // user's file name reaches the service.
        const QString tagged = photo("IMG_2041 at home.jpg", 160, 90, true);
        const QString plain = photo("second.jpg", 90, 160, false);
        QPointer<QWidget> composer = StoryComposer::openWith(window, {tagged, plain});
        auto *c = static_cast<StoryComposer *>(composer.data());
        QCOMPARE(c->frames.size(), 2);
        if (!QStandardPaths::findExecutable("exiftool").isEmpty())
            QCOMPARE(c->frames.first().image.size(), QSize(90, 160)); // EXIF orientation applied
        story::Layer text;
        text.kind = 2;
        text.text = "Привет";
        c->frames.first().layers.append(text);
        // The store's problem signal carries notices of success as well, so exactly one is
        // expected here and its text is compared.
        QSignalSpy toasts(Store::instance(), &Store::problem);
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("История опубликована"));
        const auto sent = uploads();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(field(*sent.at(0), "batchId"), field(*sent.at(1), "batchId"));
        QVERIFY(!field(*sent.at(0), "batchId").isEmpty());
        QVERIFY(field(*sent.at(0), "overlaysJson").contains("Привет"));
        QVERIFY(field(*sent.at(1), "overlaysJson").isEmpty());
        const dev::FormPart first = filePart(*sent.at(0));
        QCOMPARE(first.fileName, QStringLiteral("story.jpg"));
        QCOMPARE(first.contentType, QByteArray("image/jpeg"));
        // Comes only after the checks on batch, layers and file name, so those run even where
        // exiftool is missing.
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("exiftool (libimage-exiftool-perl) is not installed");
        const QString back = files.filePath("uploaded.jpg");
        QVERIFY(storiestest::save(back, first.body));
        // First makes sure that the picture was tagged at all; otherwise finding no tags in the
        // uploaded one would prove nothing.
        const QString original = runTool("exiftool", {"-GPS:all", "-Model", "-Orientation", tagged});
        QVERIFY2(original.contains("GPS"), qPrintable(original));
        const QString tags = runTool("exiftool", {"-EXIF:all", "-GPS:all", "-XMP:all", back});
        QVERIFY2(tags.trimmed().isEmpty(), qPrintable(tags));
        // The turn is now in the pixels themselves. With the orientation tag gone, an upload still
        // stored as 160 by 90 would be shown lying on its side.
        QCOMPARE(QImage::fromData(first.body).size(), QSize(90, 160));
    }

    void removingTheFrameBeingSentLosesNoOther()
    {
        server->clearRequestLog();
        // Holds back the first answer for 400 ms, which leaves time to edit the strip while that
        // frame is being sent.
        storiestest::delayNextUpload(server, 400);
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("one.jpg", 90, 160, false), photo("two.jpg", 90, 160, false),
                                                                      photo("three.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", "/api/stories"), 1, 5000);
        // The user removes the first frame (the one on its way) from the strip.
        const QRectF tile = c->thumbRect(0);
        // 11 pixels in from the tile's right and top edges is where its remove button sits.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPointF(tile.right() - 11, tile.top() + 11).toPoint());
        QCOMPARE(c->frames.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        // The frame on its way has reached the server, and the two others must still follow. If
        // the composer dropped the frame at position 0 when the answer came, it would now hit
        // two.jpg, and only two uploads would be seen.
        QCOMPARE(uploads().size(), 3);
        QCOMPARE(field(*uploads().at(1), "batchId"), field(*uploads().at(2), "batchId"));
    }

    void anExpiredTokenIsRenewedOnceAndTheFrameSentAgain()
    {
        server->clearRequestLog();
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("renew.jpg", 90, 160, false)});
        // The first upload goes out with a token that is no longer accepted. It is refused, the
        // token is renewed and the frame is sent again, which gives two logged uploads for one
        // frame. Renewals may number more than one, as other requests can need one too.
        server->expireAccessTokens();
        static_cast<StoryComposer *>(composer.data())->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(uploads().size(), 2);
        QVERIFY(server->requestCount("POST", "/api/auth/refresh") >= 1);
    }

    void aFailedUploadKeepsTheRestUnderTheSameBatch()
    {
        server->clearRequestLog();
        dev::HttpFault refuse;
        refuse.pathPrefix = "/api/stories";
        refuse.method = "POST";
        refuse.status = 500;
        refuse.count = 1;
        // A copy of the refusal with its status set to 0, so this one only delays. Each of the two
        // is used up by a single request, in the order they are added.
        dev::HttpFault slow = refuse;
        slow.status = 0;
        slow.delayMs = 200;
        server->addHttpFault(slow);   // the first frame goes up (slowly),
        server->addHttpFault(refuse); // the second is refused
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("f1.jpg", 90, 160, false), photo("f2.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!c->publishing, 5000);
        // The frame that went through leaves the strip, so that a second attempt doesn't publish
        // it twice.
        QCOMPARE(c->frames.size(), 1);
        QCOMPARE(c->status->text(), QStringLiteral("Сбой сервера"));
        // Remembered before the retry: the remaining frame has to go up under the same batch id,
        // or viewers would see two separate stories.
        const QString batch = c->batchId;
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(field(*uploads().last(), "batchId"), batch.toUtf8());
    }

    void videosAreRemuxedWithoutTheirTags()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString video = files.filePath("holiday.mp4");
        runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x112:r=10:d=1",
                           "-metadata", "location=+55.7558+037.6173/", "-metadata", "title=Дача", "-c:v", "mpeg4", video});
        QVERIFY(QFile::exists(video));
        // Confirms that the source carries the location before its absence from the copy is taken
        // as a result.
        QVERIFY(runTool("ffprobe", {"-hide_banner", "-show_format", video}).contains("location"));
        QString error;
        // An empty path means failure, with the reason in error.
        const QString copy = story::cleanCopy(video, true, &error);
        QVERIFY2(!copy.isEmpty(), qPrintable(error));
        const QString probe = runTool("ffprobe", {"-hide_banner", "-show_format", "-show_streams", copy});
        QVERIFY2(!probe.contains("TAG:location") && !probe.contains(QStringLiteral("Дача")), qPrintable(probe));
        QVERIFY(probe.contains("codec_type=video"));
        QVERIFY(copy.endsWith(".mp4"));
    }

    void videoFramesGetTheirPictureAndLengthAndPlayInThePreview()
    {
        const QString video = files.filePath("holiday.mp4");
        // The file comes from the remuxing test just before, which is skipped without ffmpeg.
        if (!QFile::exists(video))
            QSKIP("no video fixture (ffmpeg missing)");
        QPointer<QWidget> composer = StoryComposer::openWith(window, {video});
        auto *c = static_cast<StoryComposer *>(composer.data());
        QVERIFY(c->frames.first().isVideo);
        // The picture and the length are read from the video after the composer has opened, so
        // both are awaited. One second at ten pictures a second gives the 1000 ms checked below.
        QTRY_VERIFY_WITH_TIMEOUT(!c->frames.first().image.isNull() && c->frames.first().durationMs > 0, 10000);
        QCOMPARE(c->frames.first().image.size(), QSize(64, 112));
        QCOMPARE(c->frameDuration(c->frames.first()), 1000);
        c->preview();
        QPointer<StoryViewer> viewer = window->findChild<StoryViewer *>();
        QVERIFY(viewer);
        QVERIFY(viewer->preview);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->ready, 10000);
        QVERIFY(!viewer->failed);
        // Being ready is not enough: a decoded picture must actually have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->videoFrame.isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer, 10000); // the one-frame preview closes at the video's end
        c->close();
        QTRY_VERIFY(!composer);
    }

    // A video made by ffmpeg at test time (lavfi sources: a test picture and a sine tone).
    QString makeVideo(const QString &name, const QStringList &codecs, bool sound)
    {
        // ffmpeg applies options to the file named after them, so the codec choice follows the
        // inputs and precedes the output path. The location is added to give the cleaning
        // something to remove. A missing or empty result, for example because an encoder isn't
        // built in, is returned as an empty string.
        const QString path = files.filePath(name);
        QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x112:r=10:d=1"};
        if (sound)
            args << "-f" << "lavfi" << "-i" << "sine=f=440:d=1";
        else
            args << "-an";
        args << "-metadata" << "location=+55.7558+037.6173/" << codecs << path;
        runTool("ffmpeg", args);
        return QFileInfo(path).size() > 0 ? path : QString();
    }

    // Gives the first track of a QuickTime or MP4 file (the picture, as ffmpeg writes it) the
    // display matrix of a quarter turn, as a phone held upright records.
    static bool turnQuarter(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = file.readAll();
        // The index of the box's type letters, which are followed by the version byte. In version
        // 0 the matrix starts 44 bytes after the type: 4 for the type itself, 4 for version and
        // flags, 20 for times, track id and duration, and 16 for the reserved, layer and volume
        // fields. Version 1 has longer times, so the offset wouldn't fit.
        const qsizetype at = bytes.indexOf("tkhd");
        if (at < 0 || bytes.at(at + 4) != 0) // version 0 only
            return false;
        // Fixed-point numbers: 0x10000 stands for 1 and 0xffff0000 for -1, while the last entry
        // has 30 fraction bits, so 0x40000000 is 1. This maps x to y and y to -x, a quarter turn
        // without any shift.
        const quint32 matrix[9] = {0, 0x10000, 0, 0xffff0000, 0, 0, 0, 0, 0x40000000};
        for (int i = 0; i < 9; ++i)
            qToBigEndian(matrix[i], bytes.data() + at + 44 + 4 * i);
        // Reading left the position at the end. The matrix is overwritten in place, so the length
        // and all offsets in the file stay the same.
        file.seek(0);
        return file.write(bytes) == bytes.size();
    }

    // Each row names the file to make, the encoder arguments, whether it has sound, and the name
    // the upload must have. The container is kept, so a .mov goes up as story.mov. The pixel
    // format is given for H.264 because the test picture is RGB, and the encoder could otherwise
    // choose a format that many players don't decode.
    void everyStreamOfAVideoReachesItsViewers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codecs");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("sent");
        QTest::newRow("VP8 and Vorbis in WebM") << "screen.webm" << QStringList{"-c:v", "libvpx", "-c:a", "libvorbis"} << true << "story.webm";
        QTest::newRow("silent VP8 in WebM") << "silent.webm" << QStringList{"-c:v", "libvpx"} << false << "story.webm";
        QTest::newRow("H.264 and PCM in MOV") << "camera.mov" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}
                                              << true << "story.mov";
        QTest::newRow("H.264 and AAC in MP4") << "phone.mp4" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"} << true
                                              << "story.mp4";
        // A camera held upright: the picture is stored on its side with a rotation to show it by.
        QTest::newRow("rotated H.264 and PCM in MOV")
            << "portrait.mov" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "rotated"} << true
            << "story.mov";
        QTest::newRow("rotated H.264 and AAC in MP4")
            << "portrait.mp4" << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "rotated"} << true << "story.mp4";
    }

    void everyStreamOfAVideoReachesItsViewers()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codecs);
        QFETCH(bool, sound);
        QFETCH(QString, sent);
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        // The word is a marker for this test and no argument of ffmpeg, so it has to be out of the
        // list before the video is made.
        const bool rotated = codecs.removeAll(QStringLiteral("rotated")) > 0;
        const QString video = makeVideo(name, codecs, sound);
        QVERIFY2(!video.isEmpty(), "ffmpeg made no file");
        if (rotated)
            QVERIFY(turnQuarter(video));
        server->clearRequestLog();
        QPointer<QWidget> composer = StoryComposer::openWith(window, {video});
        auto *c = static_cast<StoryComposer *>(composer.data());
        QVERIFY(c->frames.first().isVideo);
        QSignalSpy toasts(Store::instance(), &Store::problem);
        // Goes through the real button, so its connection to publishing is covered too.
        QTest::mouseClick(c->publishButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("История опубликована"));

        // What went up holds the picture and the sound, and none of the tags.
        QCOMPARE(uploads().size(), 1);
        const dev::FormPart part = filePart(*uploads().first());
        QCOMPARE(part.fileName, sent);
        QVERIFY2(part.contentType.startsWith("video/"), part.contentType.constData());
        const QString back = files.filePath("received-" + sent);
        QVERIFY(storiestest::save(back, part.body));
        const QString probe = runTool("ffprobe", {"-hide_banner", "-show_format", "-show_streams", back});
        QVERIFY2(probe.contains("codec_type=video"), qPrintable(probe));
        // Compared in both directions: sound has to survive when there was some, and none may
        // appear in a silent clip.
        QCOMPARE(probe.contains("codec_type=audio"), sound);
        QVERIFY2(!probe.contains("TAG:location"), qPrintable(probe));
        // The rotation stays: a portrait clip is shown upright.
        const QString original = runTool("ffprobe", {"-hide_banner", "-show_streams", video});
        // Checks the source first: only the clips changed by turnQuarter() may report a rotation.
        // The upload then has to report the same quarter turn, and none where there was none.
        QVERIFY2(original.contains(QLatin1String("rotation=")) == rotated, qPrintable(original));
        QVERIFY2(probe.contains(QLatin1String("rotation=-90")) == rotated, qPrintable(probe));

        // A viewer of the feed sees the picture and hears the sound.
        QVERIFY(loadFeed());
        const story::Group *mine = story::Feed::instance()->group("u1");
        QVERIFY(mine);
        // Earlier rows leave their stories in the feed, and both MOV rows send story.mov, so the
        // name alone can match more than one. The loop runs on to the last match.
        int at = -1;
        for (int i = 0; i < mine->stories.size(); ++i)
            if (mine->stories.at(i).isVideo && mine->stories.at(i).mediaUrl.endsWith(sent))
                at = i; // the newest of that kind is the last
        QVERIFY(at >= 0);
        QPointer<StoryViewer> viewer = StoryViewer::open(window, {*mine}, "u1", false);
        viewer->setCurrent(0, at);
        QVERIFY(viewer->videoPlayer);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->videoFrame.isNull(), 10000);
        QVERIFY(viewer->ready);
        QVERIFY(!viewer->failed);
        if (!rotated)
            QCOMPARE(viewer->videoFrame.size(), QSize(64, 112));
        QCOMPARE(viewer->videoPlayer->hasAudio(), sound);
        if (sound) {
            // Having an audio track doesn't mean that it is heard: the sound output must be
            // enabled, the player not muted and playback running.
            QVERIFY((viewer->videoPlayer->outputs() & MediaPlayer::Audio) && !viewer->videoPlayer->isMuted());
            QCOMPARE(viewer->videoPlayer->playbackState(), MediaPlayer::PlayingState);
        }
        viewer->close();
        QTRY_VERIFY(!viewer);
    }

    // A row with content writes those bytes as the file; a row with encoder arguments has ffmpeg
    // make it. The entry "sound alone" is a marker for a file without any picture.
    void aVideoThatCannotBeCleanedIsRefusedAndNothingGoesUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("codecs");
        QTest::newRow("not a video at all") << "broken.webm" << QByteArray("this is no video") << QStringList{};
        QTest::newRow("sound no container here holds") << "old.mkv" << QByteArray() << QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "wmav2"};
        // A text file named like a video that lists other files of its folder to be read as one.
        QTest::newRow("a list of other files") << "story.mp4" << QByteArray("ffconcat version 1.0\nfile private.mp4\n") << QStringList{};
        QTest::newRow("sound alone") << "sound.mp4" << QByteArray() << QStringList{"sound alone"};
    }

    void aVideoThatCannotBeCleanedIsRefusedAndNothingGoesUp()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, codecs);
        QString bad;
        if (codecs.isEmpty()) {
            bad = files.filePath(name);
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            // The file named in the list is really there and playable, so if the list were
            // followed a video would come out. The refusal must therefore come from not following
            // it. Without ffmpeg the row still runs, only without that file.
            if (content.startsWith("ffconcat") && !QStandardPaths::findExecutable("ffmpeg").isEmpty())
                QVERIFY(!makeVideo(QStringLiteral("private.mp4"), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, true).isEmpty());
        } else if (codecs == QStringList{"sound alone"}) {
            if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
                QSKIP("ffmpeg is not installed");
            bad = files.filePath(name);
            runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", bad});
            QVERIFY(QFileInfo(bad).size() > 0);
        } else {
            if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
                QSKIP("ffmpeg is not installed");
            bad = makeVideo(name, codecs, true);
            QVERIFY(!bad.isEmpty());
        }
        server->clearRequestLog();
        // The bad frame is the second: the first must not go up alone.
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("before.jpg", 90, 160, false), bad});
        auto *c = static_cast<StoryComposer *>(composer.data());
        // Even the text files count as videos at this point; they are found out only when the
        // copies are made for publishing.
        QVERIFY(c->frames.at(1).isVideo);
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!c->publishing, 10000);
        // The message counts frames from 1, so the bad one at index 1 is called frame 2. It also
        // becomes the current one, and both frames stay in the strip for the user to sort out.
        QVERIFY2(c->status->text().startsWith(QStringLiteral("Кадр 2 не удалось подготовить к отправке: ")), qPrintable(c->status->text()));
        QCOMPARE(c->current, 1);
        QCOMPARE(c->frames.size(), 2);
        QVERIFY(c->publishButton->isEnabled());
        // Gives an upload of the first frame time to show itself. All copies must succeed before
        // anything is sent, or half a story would be published.
        QTest::qWait(100);
        QCOMPARE(uploads().size(), 0);
        c->close();
        QTRY_VERIFY(!composer);
    }

    void theCleanCopyIsMadeOffTheWindowsThread()
    {
        // The copying worker is held: a copy made on the GUI thread would be done by the time
        // publish() returns, one made on the worker is not even begun.
        auto hold = std::make_shared<QSemaphore>();
        story::copyWorker()->start([hold] { hold->acquire(); });
        const auto letGo = qScopeGuard([hold] { hold->release(); }); // also when a check fails
        server->clearRequestLog();
        // Other copies may be lying in the folder, so its listing is compared before and after
        // instead of being expected to be empty.
        const QString before = QDir(privateTempDir()).entryList({"story-*"}, QDir::Files).join(',');
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("held.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        QCOMPARE(c->status->text(), QStringLiteral("Загрузка…"));
        QVERIFY(!c->publishButton->isEnabled());
        QTest::qWait(50); // the window goes on handling events meanwhile
        QCOMPARE(QDir(privateTempDir()).entryList({"story-*"}, QDir::Files).join(','), before);
        QCOMPARE(uploads().size(), 0);
        hold->release();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(uploads().size(), 1);
    }

    // Closing the composer (as its account's end does) stops its copy: one still waiting for the
    // worker is never made.
    void closingTheComposerCancelsItsCopy()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString video = makeVideo(QStringLiteral("closed.webm"), {"-c:v", "libvpx"}, false);
        QVERIFY(!video.isEmpty());
        auto hold = std::make_shared<QSemaphore>();
        story::copyWorker()->start([hold] { hold->acquire(); });
        // Releases the worker if a check fails on the way. It isn't const, as it is dismissed once
        // the release has been made by hand.
        auto letGo = qScopeGuard([hold] { hold->release(); });
        const QStringList before = QDir(privateTempDir()).entryList({"story-*"}, QDir::Files);
        server->clearRequestLog();
        QPointer<QWidget> composer = StoryComposer::openWith(window, {video});
        static_cast<StoryComposer *>(composer.data())->publish();
        // The worker is still blocked, so the copy is queued but not begun when the composer
        // closes. The release comes only after the composer is gone.
        composer->close();
        QTRY_VERIFY(!composer);
        hold->release();
        letGo.dismiss();
        // Nothing here runs the event loop: a copy made and only then thrown away would be seen.
        QVERIFY(story::copyWorker()->waitForDone(20000));
        QCOMPARE(QDir(privateTempDir()).entryList({"story-*"}, QDir::Files), before);
        QCOMPARE(uploads().size(), 0);
    }

    // A copy under way stops when it is cancelled (quitting cancels every one), not at the end
    // of its file: here a live stream that never ends.
    void aCopyUnderWayStopsWhenCancelled()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString pipe = files.filePath(QStringLiteral("endless.webm"));
        // mkfifo() fails if the name is already taken.
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QProcess live;
        // With -re the picture is produced at its natural pace, and no length is given, so the
        // reader never comes to an end. ffmpeg can't open the pipe for writing until the copy
        // opens it for reading.
        live.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-re", "-f", "lavfi", "-i",
                                              "testsrc=s=64x112:r=10", "-c:v", "libvpx", "-deadline", "realtime", "-f", "webm", pipe});
        QVERIFY(live.waitForStarted());
        auto stopLive = qScopeGuard([&] {
            live.kill();
            live.waitForFinished();
        });
        const story::CopyCancel cancel = story::copyCancel();
        // Shared between the two threads without a lock: the job writes result and error first and
        // sets done last, and the test reads them only after it has seen done.
        auto result = std::make_shared<QString>();
        auto error = std::make_shared<QString>();
        auto done = std::make_shared<std::atomic_bool>(false);
        QThreadPool pool;
        pool.start([=] {
            *result = story::cleanCopy(pipe, true, error.get(), cancel.get());
            done->store(true);
        });
        // Still unfinished after 1.5 seconds, so the copy is really reading the stream and didn't
        // just fail at the start.
        QTest::qWait(1500);
        QVERIFY(!done->load());
        story::cancelAllCopies(); // what quitting does
        // Cancelling all copies has to reach this flag too, although it was handed out to the test
        // and not to a composer.
        QVERIFY(cancel->load());
        QTRY_VERIFY_WITH_TIMEOUT(done->load(), 5000);
        QVERIFY(result->isEmpty());
        QVERIFY2(error->contains(QStringLiteral("отменено")), qPrintable(*error));
    }

    void closingTheComposerDuringAnUploadCancelsIt()
    {
        server->clearRequestLog();
        const QStringList before = QDir(privateTempDir()).entryList({"story-*"}, QDir::Files);
        storiestest::delayNextUpload(server, 3000);
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("cancelled.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        // The service holds the request; the reply is the running one for that address that the
        // composer built itself (the feed's loads go through Api, which asks for JSON).
        QTRY_COMPARE_WITH_TIMEOUT(server->requestCount("POST", "/api/stories"), 1, 5000);
        QPointer<NetReply> reply;
        for (NetReply *r : NetReply::running())
            if (r->url().path() == QLatin1String("/api/stories") && r->requestHeader("Accept").isEmpty())
                reply = r;
        QVERIFY(reply);
        // While the request is held, exactly one more copy lies in the private folder than before.
        // Closing has to remove it, which is checked further down.
        QCOMPARE(QDir(privateTempDir()).entryList({"story-*"}, QDir::Files).size(), before.size() + 1);
        QSignalSpy toasts(Store::instance(), &Store::problem);
        c->close();
        QTRY_VERIFY(!composer);
        QTRY_VERIFY_WITH_TIMEOUT(!reply, 5000); // aborted and freed, not left until the program ends
        QTRY_COMPARE(QDir(privateTempDir()).entryList({"story-*"}, QDir::Files), before);
        // Longer than the 3000 ms the server holds its answer, so a late one would have come by
        // now. No message may appear for a composer that is gone.
        QTest::qWait(3200);
        QCOMPARE(toasts.size(), 0);
        // Takes back any delay that is still set, so that the following tests don't meet it.
        server->clearFaults();
    }

    void mediaAddressesFollowThePolicy()
    {
        // For someone else's story a bare path may at most be taken as a path on the service, and
        // must never turn into a local file.
        QVERIFY(story::playableUrl("/etc/passwd", false).isEmpty() || !story::playableUrl("/etc/passwd", false).startsWith("file:"));
        QVERIFY(story::playableUrl("file:///etc/passwd", false).isEmpty());
        QVERIFY(story::playableUrl("/etc/passwd", true).isEmpty()); // not picked in the composer
        // Addresses on other hosts are refused, so viewing a story doesn't contact a server of its
        // author's choosing. A path on the service gets the service's address put in front.
        QVERIFY(story::playableUrl("http://example.org/x.jpg", false).isEmpty());
        QVERIFY(story::playableUrl("/media/x.jpg", false).startsWith(server->baseUrl()));
    }

    // The account ends (as a refused refresh ends it, from the event loop) while the viewer asks
    // whether to delete or shows its menu: the viewer goes with what it had open, the program
    // lives and nothing is deleted.
    void theAccountEndingUnderTheViewersQuestionOrMenuDeletesNothing_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("the deletion question") << false;
        QTest::newRow("the own-story menu") << true;
    }
    void theAccountEndingUnderTheViewersQuestionOrMenuDeletesNothing()
    {
        QFETCH(bool, menu);
        QPointer<AccountSession> session = new AccountSession;
        story::Group mine;
        mine.userId = "u1";
        mine.displayName = "Я";
        mine.stories = {frame("gone-with-the-account", "u1", "/media/none.jpg")};
        QPointer<StoryViewer> viewer = StoryViewer::open(window, {mine}, "u1", false);
        QVERIFY(viewer && session->owns(viewer));
        server->clearRequestLog();
        // Queued before the menu or question is opened, but it can run only once control is back
        // in the event loop, and so meets them open.
        QTimer::singleShot(0, session, [session] { session->end(); });
        if (menu)
            viewer->openMenu();
        else
            viewer->removeCurrent(false);
        // This holds because neither call waits for the user's choice: each returns with its popup
        // or card still showing, before the queued end of the session has run.
        QVERIFY(menu ? QApplication::activePopupWidget() != nullptr : window->findChild<QuestionCard *>() != nullptr);
        QTRY_VERIFY(!viewer);
        QTRY_VERIFY(!window->findChild<QuestionCard *>() && !QApplication::activePopupWidget());
        QTest::qWait(100);
        // The log was cleared after the viewer opened, so a single DELETE in it would mean that
        // the vanishing question was taken for a yes.
        for (const dev::LoggedRequest &r : server->requestLog())
            QVERIFY2(r.method != "DELETE", qPrintable(r.path));
    }
};

VORN_TEST_MAIN(TestStories, QApplication, QStringLiteral("VornArdis"))
#include "tst_stories.moc"
