// Stories against the loopback stand-in: the feed and its reloads, the service's rights, the
// viewer stepping on a manual clock, and publishing (one batch, clean copies, strip edits while
// uploading, token renewal).

#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "stories/feed.h"
#include "stories/storiesbar.h"
#include "stories/storycomposer.h"
#include "stories/storymedia.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

story::Story frame(const QString &id, const QString &user, const QString &media, int duration = 2)
{
    story::Story s;
    s.id = id;
    s.userId = user;
    s.mediaUrl = media;
    s.duration = duration;
    return s;
}

} // namespace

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
        const QString access = server->issueTokens(userId, QStringLiteral("other-1")).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api") + path));
        request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
        QNetworkReply *reply = net.sendCustomRequest(request, verb);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        if (answer)
            *answer = doc.isObject() && doc.object().contains("data") ? doc.object().value("data") : QJsonValue(doc.object());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    void signInAs(const QString &userId)
    {
        const QJsonObject auth = server->issueTokens(userId, SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), userId);
    }

    bool loadFeed()
    {
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        story::Feed::instance()->load();
        return changed.wait(5000);
    }

    QString photo(const QString &name, int w, int h, bool withExif)
    {
        const QString path = files.filePath(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        for (int x = 0; x < w / 4; ++x)
            for (int y = 0; y < h; ++y)
                image.setPixelColor(x, y, Qt::blue);
        image.save(path, "JPEG", 90);
        if (withExif && !QStandardPaths::findExecutable("exiftool").isEmpty())
            runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", "-GPSLatitude=55.7558", "-GPSLatitudeRef=N",
                                 "-GPSLongitude=37.6173", "-GPSLongitudeRef=E", "-Model=Secret Phone", path});
        return path;
    }

    QList<const dev::LoggedRequest *> uploads() const
    {
        QList<const dev::LoggedRequest *> out;
        for (const dev::LoggedRequest &r : server->requestLog())
            if (r.method == "POST" && r.path == QLatin1String("/api/stories"))
                out << &r;
        return out;
    }

    // The multipart field of a logged upload (plain text parts only).
    static QByteArray field(const dev::LoggedRequest &r, const QByteArray &name)
    {
        dev::Request req;
        req.headers = r.headers;
        req.body = r.body;
        for (const dev::FormPart &p : req.multipart())
            if (p.name == name)
                return p.fileName.isEmpty() ? p.body : p.fileName.toUtf8();
        return QByteArray();
    }

    static dev::FormPart filePart(const dev::LoggedRequest &r)
    {
        dev::Request req;
        req.headers = r.headers;
        req.body = r.body;
        for (const dev::FormPart &p : req.multipart())
            if (p.name == "file")
                return p;
        return {};
    }

private slots:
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
        QCOMPARE(story::batchRuns(*maria).size(), 1);
        QCOMPARE(maria->stories.size(), 2);

        StoriesBar bar;
        bar.resize(400, 92);
        QCOMPARE(bar.items.size(), groups.size() + (story::Feed::instance()->group("u1") ? 0 : 1));
        QCOMPARE(bar.items.first().name, QStringLiteral("Моя история"));
        QSignalSpy compose(&bar, &StoriesBar::compose);
        QSignalSpy open(&bar, &StoriesBar::openUser);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, 36)); // left margin counts for the first circle
        QCOMPARE(compose.size(), 1);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(8 + 82 + 41, 36));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toString(), bar.items.at(1).userId);
    }

    void loadsAskedForMeanwhileFoldIntoOne()
    {
        server->clearRequestLog();
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        for (int i = 0; i < 6; ++i)
            story::Feed::instance()->load();
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 5000);
        QTest::qWait(100);
        QCOMPARE(server->requestCount("GET", "/api/stories"), 2);
    }

    void anAccountLeavingTakesItsFeedAlong()
    {
        QVERIFY(loadFeed());
        QVERIFY(!story::Feed::instance()->groups.isEmpty());
        server->clearRequestLog();
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        story::Feed::instance()->load(); // the answer comes after the account has left
        Store::instance()->clear();
        QCOMPARE(changed.size(), 1);
        QVERIFY(story::Feed::instance()->groups.isEmpty());
        QTRY_COMPARE(server->requestCount("GET", "/api/stories"), 1);
        QTest::qWait(200);
        QCOMPARE(changed.size(), 1);
        QVERIFY(story::Feed::instance()->groups.isEmpty());
        QVERIFY(loadFeed()); // the next account loads afresh
        QVERIFY(!story::Feed::instance()->groups.isEmpty());
    }

    void storyEventsReloadTheFeed()
    {
        Hub::instance()->start();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        QSignalSpy changed(story::Feed::instance(), &story::Feed::changed);
        server->invokeOnUser("u1", "StoryCreated", {QJsonObject{}});
        QVERIFY(changed.wait(5000));
        changed.clear();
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
        c->audience = 2;
        c->audienceIds = {"u3"};
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        signInAs("u1");
        const QString newest = QStringLiteral("s5"); // the demo holds s1..s4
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
        QCOMPARE(requestAs("u4", "POST", QStringLiteral("/stories/%1/view").arg(newest)), 404);
        QCOMPARE(requestAs("u4", "POST", QStringLiteral("/stories/%1/like").arg(newest)), 404);
        QCOMPARE(requestAs("u3", "POST", QStringLiteral("/stories/%1/view").arg(newest)), 200);
    }

    void viewerStepsOnTheClock()
    {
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
        clock.advance(1000);
        QCOMPARE(viewer->frameIndex, 0);
        QVERIFY(qAbs(viewer->progress() - 0.5) < 0.02);
        clock.advance(1100);
        QCOMPARE(viewer->frameIndex, 1);

        // Holding pauses, the release resumes without stepping.
        const QPointF centre = viewer->frameArea().center();
        QTest::mousePress(viewer, Qt::LeftButton, {}, centre.toPoint());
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

        clock.advance(3100);
        QCOMPARE(viewer->groupIndex, 1);
        QTest::keyClick(viewer, Qt::Key_Left); // back from a user's first frame: the previous user's first unviewed
        QCOMPARE(viewer->groupIndex, 0);
        QCOMPARE(viewer->frameIndex, 0);
        QTest::keyClick(viewer, Qt::Key_Down);
        QCOMPARE(viewer->groupIndex, 1);
        clock.advance(2100);
        QTRY_VERIFY(!viewer);
    }

    void viewerRepliesAreKeyedByAuthor()
    {
        QVERIFY(loadFeed());
        const auto groups = story::Feed::instance()->groups;
        int maria = -1;
        for (int i = 0; i < groups.size(); ++i)
            if (groups.at(i).userId == "u2")
                maria = i;
        QVERIFY(maria >= 0 && groups.size() >= 2);
        const int other = maria > 0 ? maria - 1 : maria + 1;
        QPointer<StoryViewer> viewer = StoryViewer::open(window, groups, "u2", false);
        viewer->setCurrent(maria, 0);
        const bool before = viewer->groups.at(maria).stories.first().isLiked;
        viewer->like();
        viewer->setCurrent(other, 0); // the user moves on before the service answers
        QTRY_VERIFY_WITH_TIMEOUT(story::Feed::instance()->group("u2")->stories.first().isLiked != before, 5000);
        for (const story::Story &s : viewer->groups.at(maria).stories)
            QCOMPARE(s.isLiked, !before);
        for (const story::Story &s : viewer->groups.at(other).stories)
            QVERIFY(s.userId != "u2");
        viewer->close();
        QTRY_VERIFY(!viewer);
    }

    void publishingSendsOneBatchOfCleanCopies()
    {
        server->clearRequestLog();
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
        if (QStandardPaths::findExecutable("exiftool").isEmpty())
            QSKIP("exiftool (libimage-exiftool-perl) is not installed");
        const QString back = files.filePath("uploaded.jpg");
        QFile out(back);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(first.body);
        out.close();
        const QString original = runTool("exiftool", {"-GPS:all", "-Model", "-Orientation", tagged});
        QVERIFY2(original.contains("GPS"), qPrintable(original));
        const QString tags = runTool("exiftool", {"-EXIF:all", "-GPS:all", "-XMP:all", back});
        QVERIFY2(tags.trimmed().isEmpty(), qPrintable(tags));
        QCOMPARE(QImage::fromData(first.body).size(), QSize(90, 160));
    }

    void removingTheFrameBeingSentLosesNoOther()
    {
        server->clearRequestLog();
        dev::HttpFault slow;
        slow.pathPrefix = "/api/stories";
        slow.method = "POST";
        slow.delayMs = 400;
        slow.count = 1;
        server->addHttpFault(slow);
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("one.jpg", 90, 160, false), photo("two.jpg", 90, 160, false),
                                                                      photo("three.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(c->status->text().startsWith(QStringLiteral("Загрузка")), 2000);
        // The user removes the first frame (the one on its way) from the strip.
        const QRectF tile = c->thumbRect(0);
        QTest::mouseClick(c, Qt::LeftButton, {}, QPointF(tile.right() - 11, tile.top() + 11).toPoint());
        QCOMPARE(c->frames.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!composer, 10000);
        QCOMPARE(uploads().size(), 3);
        QCOMPARE(field(*uploads().at(1), "batchId"), field(*uploads().at(2), "batchId"));
    }

    void anExpiredTokenIsRenewedOnceAndTheFrameSentAgain()
    {
        server->clearRequestLog();
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("renew.jpg", 90, 160, false)});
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
        dev::HttpFault slow = refuse;
        slow.status = 0;
        slow.delayMs = 200;
        server->addHttpFault(slow);   // the first frame goes up (slowly),
        server->addHttpFault(refuse); // the second is refused
        QPointer<QWidget> composer = StoryComposer::openWith(window, {photo("f1.jpg", 90, 160, false), photo("f2.jpg", 90, 160, false)});
        auto *c = static_cast<StoryComposer *>(composer.data());
        c->publish();
        QTRY_VERIFY_WITH_TIMEOUT(!c->publishing, 5000);
        QCOMPARE(c->frames.size(), 1);
        QCOMPARE(c->status->text(), QStringLiteral("Сбой сервера"));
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
        QVERIFY(runTool("ffprobe", {"-hide_banner", "-show_format", video}).contains("location"));
        QString error;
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
        if (!QFile::exists(video))
            QSKIP("no video fixture (ffmpeg missing)");
        QPointer<QWidget> composer = StoryComposer::openWith(window, {video});
        auto *c = static_cast<StoryComposer *>(composer.data());
        QVERIFY(c->frames.first().isVideo);
        QTRY_VERIFY_WITH_TIMEOUT(!c->frames.first().image.isNull() && c->frames.first().durationMs > 0, 10000);
        QCOMPARE(c->frames.first().image.size(), QSize(64, 112));
        QCOMPARE(c->frameDuration(c->frames.first()), 1000);
        c->preview();
        QPointer<StoryViewer> viewer = window->findChild<StoryViewer *>();
        QVERIFY(viewer);
        QVERIFY(viewer->preview);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->ready, 10000);
        QVERIFY(!viewer->failed);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->videoFrame.isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer, 10000); // the one-frame preview closes at the video's end
        c->close();
        QTRY_VERIFY(!composer);
    }

    void mediaAddressesFollowThePolicy()
    {
        QVERIFY(story::playableUrl("/etc/passwd", false).isEmpty() || !story::playableUrl("/etc/passwd", false).startsWith("file:"));
        QVERIFY(story::playableUrl("file:///etc/passwd", false).isEmpty());
        QVERIFY(story::playableUrl("/etc/passwd", true).isEmpty()); // not picked in the composer
        QVERIFY(story::playableUrl("http://example.org/x.jpg", false).isEmpty());
        QVERIFY(story::playableUrl("/media/x.jpg", false).startsWith(server->baseUrl()));
    }
};

VORN_TEST_MAIN(TestStories, QApplication, QStringLiteral("VornArdis"))
#include "tst_stories.moc"
