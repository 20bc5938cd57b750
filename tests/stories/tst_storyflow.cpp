// Two demo accounts in one window, as a user switching accounts would: the first publishes a
// photo story through the composer, the second finds it in the stories bar, watches and likes it,
// and the author's service record shows who saw it.

#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/mainwindow.h"
#include "stories/feed.h"
#include "stories/storiesbar.h"
#include "stories/storycomposer.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "tests/stories/stories_env.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs a dev::Server inside the test process and drives the real main window against it, so one
// scenario passes through composer, feed, bar and viewer in turn. Results are read from two sides:
// frameIds() looks at the client's feed, while getAs() and authorsFrame() ask the service.
// SessionStore, Feed and Store are shared singletons, so order matters: initTestCase() stores the
// service address before a window exists, and each step builds on the state the previous one left.
class TestStoryFlow : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    QNetworkAccessManager net;
    QTemporaryDir files;

    QJsonValue getAs(const QString &userId, const QString &path) { return storiestest::getAs(server, net, userId, path); }

    // The author's own record of one frame, as the service keeps it.
    QJsonObject authorsFrame(const QString &authorId, const QString &storyId)
    {
        // A reply that is not an array reads as an empty one, so a failed request gives an empty
        // object and a likesCount of 0. Callers can therefore poll this without checking for
        // errors.
        for (const QJsonValue &g : getAs(authorId, QStringLiteral("/stories")).toArray())
            for (const QJsonValue &s : g.toObject().value("stories").toArray())
                if (s.toObject().value("id").toString() == storyId)
                    return s.toObject();
        return {};
    }

    static QStringList frameIds(const QString &userId)
    {
        QStringList ids;
        // No group for the user gives an empty list, so the count before publishing may well be 0.
        if (const story::Group *g = story::Feed::instance()->group(userId))
            for (const story::Story &s : g->stories)
                ids << s.id;
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        server = new dev::Server(this);
        QVERIFY(server->listen(0));
        // The address is known only once the server listens, and it must be stored before the
        // window starts talking to the service.
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        Theme::instance();
    }

    void oneAccountPublishesTheOtherWatches()
    {
        const QString photo = files.filePath(QStringLiteral("море.jpg"));
        // At 1080 x 1920 the picture has the 9:16 shape of the story frame, and its single colour
        // is what the viewer's centre pixel is compared with later.
        QImage picture(1080, 1920, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(photo, "JPEG", 90));

        SessionStore &session = SessionStore::instance();
        // Tokens come straight from the server, so no sign-in screen is involved. u1 becomes the
        // current session, and u2 waits among the parked accounts until signOut() below.
        const QJsonObject u1 = server->issueTokens(QStringLiteral("u1"), session.deviceId);
        session.save(u1.value("accessToken").toString(), u1.value("refreshToken").toString(), QStringLiteral("u1"));
        const QJsonObject u2 = server->issueTokens(QStringLiteral("u2"), session.deviceId);
        ParkedAccount parked;
        parked.userId = QStringLiteral("u2");
        parked.access = u2.value("accessToken").toString();
        parked.refresh = u2.value("refreshToken").toString();
        parked.name = QStringLiteral("Второй");
        session.parked.append(parked);
        session.writeParked();

        QSignalSpy feedChanged(story::Feed::instance(), &story::Feed::changed);
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(feedChanged.wait(5000));
        // Taken after the first feed change, so that frames the server already had for u1 are not
        // mistaken for the new one.
        const QStringList before = frameIds(QStringLiteral("u1"));

        // The first account publishes one photo.
        QWidget *composer = StoryComposer::openWith(&w, {photo});
        QVERIFY(composer);
        QPushButton *publish = nullptr;
        for (QPushButton *b : composer->findChildren<QPushButton *>())
            if (b->text().startsWith(QStringLiteral("Опубликовать")))
                publish = b;
        QVERIFY(publish);
        QTRY_VERIFY_WITH_TIMEOUT(publish->isEnabled() && publish->isVisible(), 5000);
        // The success message arrives through the same signal as problems do. The spy is set up
        // before the click so that no message is missed.
        QSignalSpy problems(Store::instance(), &Store::problem);
        QTest::mouseClick(publish, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!problems.isEmpty() && problems.last().first().toString() == QStringLiteral("История опубликована"),
                                 10000);
        // The message and the feed's refresh are separate events, so the new frame is waited for.
        // Its id is then found as the one absent from the earlier list.
        QTRY_COMPARE_WITH_TIMEOUT(frameIds(QStringLiteral("u1")).size(), before.size() + 1, 5000);
        QString published;
        for (const QString &id : frameIds(QStringLiteral("u1")))
            if (!before.contains(id))
                published = id;
        QVERIFY(!published.isEmpty());
        StoriesBar *bar = w.storiesBarWidget();
        QTRY_VERIFY(!bar->items.isEmpty() && bar->items.first().hasStory);

        // The second account takes over the window and finds the story in the bar, unviewed.
        w.signOut();
        // Checked without waiting: the parked account must be current by the time signOut()
        // returns.
        QCOMPARE(session.userId, QStringLiteral("u2"));
        QTRY_VERIFY_WITH_TIMEOUT(frameIds(QStringLiteral("u1")).contains(published), 5000);
        int index = -1;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            // Reset on every attempt, because the bar may have been refilled since the last one.
            // The search starts at 1, as item 0 is the signed-in user's own circle.
            index = -1;
            for (int i = 1; i < bar->items.size(); ++i)
                if (bar->items.at(i).userId == QLatin1String("u1"))
                    index = i;
            return index > 0 && bar->items.at(index).unviewedRuns.contains(true);
        }(), 5000);
        QCOMPARE(bar->items.first().userId, QStringLiteral("u2"));
        // Circles are taken as 82 wide after a margin of 8. For index 3 the scroll is 238 and the
        // click lands at x = 8 + 246 + 41 - 238 = 57, the same spot for every index from 1 up.
        bar->scroll = std::max(0.0, index * 82.0 - 8);
        const QPoint at(int(8 + index * 82 + 41 - bar->scroll), 36);
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);

        StoryViewer *viewer = w.findChild<StoryViewer *>();
        QVERIFY(viewer);
        QVERIFY(viewer->currentStory());
        QCOMPARE(viewer->currentStory()->userId, QStringLiteral("u1"));
        // The viewer may open on another of u1's frames, so it is stepped forward, at most 20
        // times. Running past the end leaves no current story, which the next check catches.
        for (int i = 0; i < 20 && viewer->currentStory() && viewer->currentStory()->id != published; ++i)
            viewer->next();
        QVERIFY(viewer->currentStory());
        QCOMPARE(viewer->currentStory()->id, published);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->ready, 5000);
        QVERIFY(!viewer->failed);
        // What shows is the published picture, fetched from the service.
        QImage shot(viewer->size(), QImage::Format_ARGB32_Premultiplied);
        viewer->render(&shot);
        const QColor middle = shot.pixelColor(viewer->frameArea().center().toPoint());
        // The tolerance of 30 per channel leaves room for JPEG loss and scaling.
        QVERIFY2(qAbs(middle.blue() - 200) < 30 && qAbs(middle.red() - 30) < 30,
                 qPrintable(QStringLiteral("centre %1").arg(middle.name())));

        viewer->like();
        // The author's record: seen and liked by the second account.
        QTRY_VERIFY_WITH_TIMEOUT(authorsFrame(QStringLiteral("u1"), published).value("likesCount").toInt() == 1, 5000);
        // Read once, without waiting: the view must already be recorded when the like is.
        const QJsonArray viewers = getAs(QStringLiteral("u1"), QStringLiteral("/stories/%1/viewers").arg(published)).toArray();
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers.first().toObject().value("userId").toString(), QStringLiteral("u2"));
        viewer->close();

        // Back with the second account's own stories only: nothing of the first account's
        // session stays behind in the bar's own circle.
        QVERIFY(bar->items.first().userId == QLatin1String("u2"));
        // The session object outlives this test, so it is emptied at the end.
        session.clear(QStringLiteral("test"));
    }
};

QTEST_MAIN(TestStoryFlow)
#include "tst_storyflow.moc"
