// Images against the stand-in: one download per picture, retries and the quiet minute, scaled
// decoding, animation timing and sweeping, least-recently-used eviction, the media-only disk
// cache, and addresses a message must not make us read.
#include "core/localsettings.h"
#include "tests/services/services_env.h"

#include <algorithm>
#include <cstdio>

#include "core/api.h"
#include "core/clock.h"
#include "platform/network.h"
#include "services/images.h"
#include "services/posters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QSignalSpy>

#include <memory>

using namespace servicestest;

namespace {

// Kept at file scope because a Qt message handler is a plain function with no object to store
// into. init() clears it, so counts refer to the current test.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Warnings from Images are collected and kept out of the output; everything else goes on to
    // the handler that was installed before.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("Images:"))) {
        warnings.append(text);
        return;
    }
    previousHandler(type, context, text);
}

// Images is one instance for the whole run and keeps its caches and failure records between tests.
// A new number in every path, as in /media/t1-a.png, keeps a test from being answered by what an
// earlier one left.
int unique = 0;
QString fresh(const QString &name)
{
    return QStringLiteral("/media/t%1-%2").arg(++unique).arg(name);
}

} // namespace

class ImagesTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<dev::Server> server;
    Images *images = nullptr;

    dev::Media &media() { return dev::Media::of(*server); }
    int hits(const QString &path) { return media().hits(path); }

    // A five-frame GIF put on the stand-in under a fresh path; empty when ffmpeg is missing.
    QString servedAnimation(const QString &name, int centiseconds)
    {
        const QByteArray gif = animatedGif(5, centiseconds);
        // An empty result makes the callers skip their test instead of failing it.
        if (gif.isEmpty())
            return {};
        const QString path = fresh(name);
        media().put(path, gif, "image/gif");
        return path;
    }
    // The spy is set up before the request so that the signal cannot be missed. Callers run this
    // before they install a ManualClock, so the download itself happens in real time.
    bool fetched(const QString &path)
    {
        QSignalSpy ready(images, &Images::ready);
        images->get(path);
        return ready.wait(5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        previousHandler = qInstallMessageHandler(captureWarnings);
        images = Images::instance();
    }
    void init()
    {
        QVERIFY(startSignedIn(server));
        warnings.clear();
        // animationsOffShowsTheFirstFrame() writes this setting. It is removed and the settings
        // are read again, so that every test starts with the default whatever ran before.
        QSettings().remove(QStringLiteral("animations"));
        LocalSettings::instance()->reload();
    }
    void cleanup() { server.reset(); }

    // The common formats are read by their own reader alone, not by asking every image plugin
    // (each one a library to load). Seen in a process of its own: here the stand-in has made
    // pictures already, which loads them all.
    void commonFormatsLoadOnlyTheirOwnReader()
    {
        // The probe learns which libraries are loaded from this Linux file, so the test is skipped
        // on systems without it.
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("no /proc here");
        QTemporaryDir dir;
        QStringList files;
        for (const char *format : {"png", "jpeg"}) {
            QImage picture(8, 6, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            files.append(dir.filePath(QString::fromLatin1(format)));
            QVERIFY(picture.save(files.last(), format));
        }
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process is this same test program. The variable makes it run decodeProbe() and
        // exit instead of running the tests.
        env.insert(QStringLiteral("VORN_DECODE_PROBE"), files.join(QLatin1Char(':')));
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(probe.waitForFinished(30000));
        const QString said = QString::fromUtf8(probe.readAllStandardOutput());
        // The first output line holds the sizes in the order the files were passed, the second the
        // plugin names. Checking the sizes first proves that decoding worked before the absence of
        // other plugins is judged.
        QCOMPARE(said.section(QLatin1Char('\n'), 0, 0), QStringLiteral("8x6 8x6"));
        QVERIFY2(!said.contains(QLatin1String("libqtiff")) && !said.contains(QLatin1String("libqmng")), qPrintable(said));
        QVERIFY(Images::decode(QByteArray("not a picture")).isNull());
    }

    void emptyUrlSendsNothing()
    {
        QVERIFY(images->get(QString()).isNull());
        QVERIFY(images->frame(QString()).isNull());
        // Gives a request sent by mistake time to reach the server before the log is checked.
        QTest::qWait(20);
        QVERIFY(server->requestLog().isEmpty());
    }

    void servicePathAnnouncesBothForms()
    {
        const QString path = fresh("a.png");
        media().put(path, png(20, 10), "image/png");
        QSignalSpy ready(images, &Images::ready);
        // get() never waits: it returns a null image, starts the download and announces the result
        // through ready.
        QVERIFY(images->get(path).isNull());
        QVERIFY(images->get(path).isNull()); // pending: no second request
        QVERIFY(ready.wait(5000));
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(ready.at(0).at(0).toString(), path);
        // Each picture is announced twice, as the path and as the full address, so a view that
        // knows it by either form is told. Both forms then find the same image, which is why a
        // single hit is enough.
        QCOMPARE(ready.at(1).at(0).toString(), server->baseUrl() + path);
        QCOMPARE(images->get(path).size(), QSize(20, 10));
        QCOMPARE(images->get(server->baseUrl() + path).format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(hits(path), 1);
        // No token goes with pictures.
        QVERIFY(!server->requestLog().last().headers.contains("authorization"));
    }

    void serverErrorsAreRetriedThenQuietForAMinute()
    {
        const QString path = fresh("flaky.png");
        media().put(path, png(4, 4), "image/png");
        media().failWith(path, 500);
        // From here on, time for the retries moves only through advance(), while QTRY and qWait
        // still run in real time so that network events are handled.
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QVERIFY(images->get(path).isNull());
        // These are the pauses in milliseconds before the second, third and fourth request. The
        // first attempt plus three retries makes four requests in all.
        const int waits[] = {800, 3000, 10000};
        for (int attempt = 0; attempt < 3; ++attempt) {
            QTRY_COMPARE(hits(path), attempt + 1);
            // The failure has to be processed and its timer started before time moves; advancing
            // earlier would pass by a retry that is not scheduled yet.
            QTRY_COMPARE(clock.pendingTimers(), 1);
            // Stopping 1 ms short, at 799 for the first pause, proves that the retry is not early.
            // The single millisecond after that sets it off.
            clock.advance(waits[attempt] - 1);
            QTest::qWait(20);
            QCOMPARE(hits(path), attempt + 1);
            clock.advance(1);
        }
        QTRY_COMPARE(hits(path), 4);
        // One warning covers the whole series: it is written when the last retry has failed, not
        // after each attempt.
        QTRY_COMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QLatin1String(": 500 ")));
        QCOMPARE(clock.pendingTimers(), 0);
        // At 59,999 ms the address is still quiet, and get() returns null without a request. One
        // more millisecond completes the minute, and the next get() makes the fifth request.
        clock.advance(59999);
        QVERIFY(images->get(path).isNull());
        QTest::qWait(20);
        QCOMPARE(hits(path), 4);
        clock.advance(1);
        media().failures.clear();
        QSignalSpy ready(images, &Images::ready);
        QVERIFY(images->get(path).isNull());
        QVERIFY(ready.wait(5000));
        QCOMPARE(hits(path), 5);
    }

    void notFoundIsFinalAtOnce()
    {
        const QString path = fresh("missing.png");
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        images->get(path);
        QTRY_COMPARE(warnings.size(), 1);
        // A 404 schedules no retry, unlike a 500. Asking again 30 s later still sends nothing.
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(hits(path), 1);
        clock.advance(30000);
        images->get(path);
        QTest::qWait(20);
        QCOMPARE(hits(path), 1);
    }

    void undecodableBodyIsAFailure()
    {
        const QString path = fresh("text.png");
        // The answer arrives with status 200 and an image type, so the failure can only be found
        // by decoding it.
        media().put(path, "this is not a picture", "image/png");
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        images->get(path);
        QTRY_COMPARE(clock.pendingTimers(), 1); // retried like a network error
        QCOMPARE(hits(path), 1);
    }

    void largePicturesAreDecodedScaled_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("decoded");
        // The longer side is limited to 1600 and the proportions are kept. 3200x1800 is scaled by
        // 0.5 to 1600x900, and 1000x4000 by 0.4 to 400x1600; a picture exactly at the limit is
        // left alone.
        QTest::newRow("1600x900 full size") << QSize(1600, 900) << QSize(1600, 900);
        QTest::newRow("3200x1800 halved") << QSize(3200, 1800) << QSize(1600, 900);
        QTest::newRow("1000x4000 tall") << QSize(1000, 4000) << QSize(400, 1600);
    }
    void largePicturesAreDecodedScaled()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, decoded);
        // Starts as true so that the check below proves decode() itself wrote false for a still
        // picture.
        bool animated = true;
        QCOMPARE(Images::decode(png(source.width(), source.height()), &animated).size(), decoded);
        QVERIFY(!animated);
    }

    void largePictureOverTheWire()
    {
        const QString path = fresh("big.png");
        media().put(path, png(3200, 1800), "image/png");
        QSignalSpy ready(images, &Images::ready);
        images->get(path);
        QVERIFY(ready.wait(10000));
        QCOMPARE(images->get(path).size(), QSize(1600, 900));
    }

    void animationLimitIsEightMebibytes()
    {
        QByteArray gif = animatedGif(5, 5);
        if (gif.isEmpty())
            QSKIP("ffmpeg is not installed");
        bool animated = false;
        QVERIFY(!Images::decode(gif, &animated).isNull());
        QVERIFY(animated);
        // Zero bytes after the end of the GIF do not disturb decoding, so they can bring the data
        // to exactly 8 x 1024 x 1024 = 8,388,608 bytes. That size still counts as animated. One
        // byte more and the picture is decoded as a still, not rejected.
        gif.append(QByteArray(Images::animationLimit - gif.size(), '\0'));
        QCOMPARE(gif.size(), qsizetype(8388608));
        QVERIFY(!Images::decode(gif, &animated).isNull());
        QVERIFY(animated);
        gif.append('\0');
        QVERIFY(!Images::decode(gif, &animated).isNull());
        QVERIFY(!animated);
    }

    void frameDelays_data()
    {
        QTest::addColumn<int>("centiseconds");
        QTest::addColumn<int>("shownMs");
        // GIF delays are given in hundredths of a second. Values of 0 and 1 are shown for 100 ms
        // instead, and from 2 upwards the stated time is kept, so 2 gives 20 ms and 7 gives 70 ms.
        QTest::newRow("0 ms") << 0 << 100;
        QTest::newRow("10 ms") << 1 << 100;
        QTest::newRow("20 ms") << 2 << 20;
        QTest::newRow("70 ms") << 7 << 70;
    }
    void frameDelays()
    {
        QFETCH(int, centiseconds);
        QFETCH(int, shownMs);
        const QString path = servedAnimation(QStringLiteral("anim.gif"), centiseconds);
        if (path.isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY(fetched(path));
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QSignalSpy frames(images, &Images::frameChanged);
        QVERIFY(!images->frame(path).isNull());
        QCOMPARE(frames.size(), 1); // the first frame, decoded in the call
        QCOMPARE(frames.first().first().toString(), path);
        // One millisecond before the delay ends the count must still be 1; the next millisecond
        // brings the second frame.
        clock.advance(shownMs - 1);
        QCOMPARE(frames.size(), 1);
        clock.advance(1);
        QCOMPARE(frames.size(), 2);
    }

    void unseenAnimationsAreSweptAndRestart()
    {
        const QString path = servedAnimation(QStringLiteral("sweep.gif"), 5);
        if (path.isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY(fetched(path));
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QSignalSpy frames(images, &Images::frameChanged);
        images->frame(path);
        QCOMPARE(frames.size(), 1);
        // Drawn for a while: frames keep coming, nothing restarts.
        for (int i = 0; i < 10; ++i) {
            // Ten steps of 100 ms with frames of 50 ms leave room for far more than the five
            // changes asked for. Each call to frame() marks the animation as still being drawn.
            clock.advance(100);
            images->frame(path);
        }
        QVERIFY(frames.size() > 5);
        // Not drawn for 1.6 s: the next sweep removes it and no frames follow.
        clock.advance(1600);
        // The extra second gives a sweep time to run after the animation has gone unseen for long
        // enough, so the count taken next is final.
        clock.advance(1000);
        const int after = int(frames.size());
        clock.advance(1000);
        QCOMPARE(int(frames.size()), after);
        // With no animation left, the sweep must stop as well; no timer of either kind keeps
        // running.
        QCOMPARE(clock.pendingTimers(), 0);
        // Drawn again: starts over with a frame decoded in the call.
        images->frame(path);
        QCOMPARE(int(frames.size()), after + 1);
    }

    void animationFramesRunOnAPreciseTimer()
    {
        // A coarse timer may fire 5% late on every frame; over a long animation that drifts.
        const QString path = servedAnimation(QStringLiteral("precise.gif"), 7);
        if (path.isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY(fetched(path));
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        // The timers present beforehand are noted, so the one that appears after frame() can be
        // identified. The single-shot condition leaves out any repeating timer started by the same
        // call.
        const QList<Timer *> before = images->findChildren<Timer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!images->frame(path).isNull());
        QList<Timer *> frameTimers;
        for (Timer *t : images->findChildren<Timer *>(QString(), Qt::FindDirectChildrenOnly))
            if (!before.contains(t) && t->isSingleShot())
                frameTimers.append(t);
        QCOMPARE(frameTimers.size(), 1);
        QVERIFY(frameTimers.first()->isActive());
        QCOMPARE(frameTimers.first()->interval(), 70);
        QCOMPARE(frameTimers.first()->timerType(), Qt::PreciseTimer);
    }

    void animationsOffShowsTheFirstFrame()
    {
        const QString path = servedAnimation(QStringLiteral("still.gif"), 5);
        if (path.isEmpty())
            QSKIP("ffmpeg is not installed");
        QVERIFY(fetched(path));
        LocalSettings::instance()->setFlag(QStringLiteral("animations"), false);
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QSignalSpy frames(images, &Images::frameChanged);
        // With the setting off, frame() returns the same still picture as get(), and neither a
        // signal nor a timer follows.
        QCOMPARE(images->frame(path), images->get(path));
        QCOMPARE(frames.size(), 0);
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void leastRecentlyUsedGoesFirst()
    {
        // 1600 x 1600 x 4 bytes = 10.24 MB each; the 40th passes the 384 MiB budget.
        const QByteArray bytes = png(1600, 1600);
        QStringList paths;
        // 384 MiB is about 402.7 MB. 39 pictures take 399.4 MB and fit, while 40 would take 409.6
        // MB, so loading the last one has to push out exactly one.
        for (int i = 0; i < 40; ++i) {
            paths.append(fresh(QStringLiteral("lru%1.png").arg(i)));
            media().put(paths.last(), bytes, "image/png");
        }
        QSignalSpy ready(images, &Images::ready);
        for (int i = 0; i < 39; ++i)
            images->get(paths.at(i));
        // Two announcements for each of the 39 pictures make 78.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 78, 30000);
        for (int i = 0; i < 39; ++i)
            QVERIFY(!images->get(paths.at(i)).isNull()); // all held, in this order of use
        // This use moves picture 0 to the recent end and leaves picture 1 as the oldest. An
        // eviction by order of loading would have removed 0 instead.
        QVERIFY(!images->get(paths.at(0)).isNull());    // 0 is now the most recent
        ready.clear();
        images->get(paths.at(39));
        QTRY_COMPARE(ready.size(), 2);
        // Pictures 39 and 0 are checked before 1, because asking for the evicted one loads it
        // again and pushes out another.
        QVERIFY(!images->get(paths.at(39)).isNull()); // the newcomer stays
        QVERIFY(!images->get(paths.at(0)).isNull());
        ready.clear();
        QVERIFY(images->get(paths.at(1)).isNull());   // the least recently used went
        QTRY_COMPARE(ready.size(), 2);                // and comes back (from the disk cache)
        QCOMPARE(ready.first().first().toString(), paths.at(1));
        // The instance lives on after this test, so the roughly 400 MB of pictures are released
        // here.
        images->clear();
    }

    void diskCacheKeepsMediaOnly()
    {
        const QString path = fresh("cached.png");
        const QUrl url(server->baseUrl() + path);
        media().put(path, png(8, 8), "image/png");
        QSignalSpy ready(images, &Images::ready);
        images->get(path);
        QVERIFY(ready.wait(5000));
        // The disk entry may be written a little after the picture is announced, so it is polled
        // for.
        QTRY_VERIFY(net::isCached(url));
        // This is the baseline for the last check: neither the REST answer nor the plain request
        // may change it.
        const qint64 size = net::cacheSize();
        QVERIFY(size > 0);
        // A REST answer (with a phone number in it) goes through the same module and stays off disk.
        bool answered = false;
        Api::instance()->call("GET", QStringLiteral("/users/me"), [&](const Reply &) { answered = true; });
        QTRY_VERIFY(answered);
        QVERIFY(!net::isCached(QUrl(server->baseUrl() + "/api/users/me")));
        // So does a cacheable answer that no media loader asked to keep.
        const QString plain = fresh("plain.png");
        media().put(plain, png(8, 8), "image/png");
        // This request does not set keepOnDisk, which the next test does. The caller owns the
        // returned reply, hence the unique_ptr.
        std::unique_ptr<NetReply> reply(net::get(QUrl(server->baseUrl() + plain)));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->status(), 200);
        QVERIFY(!net::isCached(QUrl(server->baseUrl() + plain)));
        QCOMPARE(net::cacheSize(), size);
    }

    void badDiskCacheEntryIsDroppedAndRefetched()
    {
        const QString path = fresh("stale.png");
        const QUrl url(server->baseUrl() + path);
        // A cached answer that is not a picture (a half-written or damaged entry): kept by a media
        // request, then the file behind it is fixed.
        media().put(path, "garbage, not a png", "image/png");
        // The damaged entry is planted through the network module and not through Images, so
        // Images has no record of a failure for this address yet.
        NetRequest request;
        request.url = url;
        request.keepOnDisk = true;
        std::unique_ptr<NetReply> reply(net::send(request));
        QTRY_VERIFY(reply->isFinished());
        QTRY_VERIFY(net::isCached(url));
        media().put(path, png(6, 6), "image/png");
        // The planting request is struck from the count, so any later hit is one made by Images.
        media().hitCount.remove(path);

        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        ManualClock::Scope scope(clock);
        QSignalSpy ready(images, &Images::ready);
        images->get(path);
        QTRY_COMPARE(clock.pendingTimers(), 1); // the damaged answer failed: a retry waits
        QCOMPARE(hits(path), 0);                // it came from the disk cache
        // Dropping the entry is what lets the retry succeed; otherwise each attempt would read the
        // same damaged bytes from disk.
        QVERIFY(!net::isCached(url));           // and the entry is gone
        // 800 ms is the first retry pause. This time the request reaches the server and gets the
        // repaired picture.
        clock.advance(800);
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(hits(path), 1);
        QCOMPARE(images->get(path).size(), QSize(6, 6));
    }

    void clearEmptiesCachesButFinishesDownloads()
    {
        const QString path = fresh("c.png");
        media().put(path, png(8, 8), "image/png");
        QSignalSpy ready(images, &Images::ready);
        images->get(path);
        QVERIFY(ready.wait(5000));
        // Video posters are files of their own outside the picture cache, so one is made by hand
        // to show that clear() deletes them too.
        QFile poster(Posters::basePath(QStringLiteral("https://x.example/v.mp4")) + ".jpg");
        QVERIFY(poster.open(QIODevice::WriteOnly));
        poster.write("jpeg");
        poster.close();
        QTRY_VERIFY(images->cacheSize() > 0);
        const QString slow = fresh("slow.png");
        media().put(slow, png(8, 8), "image/png");
        server->addHttpFault(dev::HttpFault{slow, 0, 300, 1, {}});
        images->get(slow);
        // The log is new for this test: the first entry is the earlier picture and the second the
        // slow one. Waiting for it makes sure the download is already under way when clear() is
        // called.
        QTRY_COMPARE(server->requestLog().size(), 2);
        images->clear();
        QCOMPARE(images->cacheSize(), 0);
        QVERIFY(!QFile::exists(poster.fileName()));
        ready.clear();
        QTRY_COMPARE(ready.size(), 2); // the slow one still arrives
        QCOMPARE(ready.first().first().toString(), slow);
        QVERIFY(images->get(path).isNull()); // dropped: downloads again
        // A second hit proves that the disk cache was emptied along with memory; a surviving entry
        // would have answered without a request.
        QTRY_COMPARE(hits(path), 2);
    }

    void addressesAMessageMustNotName_data()
    {
        QTest::addColumn<QString>("url");
        // The test body writes a real picture to this path, so a refusal is the only reason for
        // getting nothing.
        QTest::newRow("local file") << QUrl::fromLocalFile(privateHome().path() + "/secret.png").toString();
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://192.0.2.1/a.png");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.png");
        // This form and the qrc one need no network at all, yet they are refused like the rest:
        // what counts is the kind of address, not whether a request would be sent.
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        QTest::newRow("qrc") << QStringLiteral("qrc:/icons/app.png");
    }
    void addressesAMessageMustNotName()
    {
        QFETCH(QString, url);
        QFile secret(privateHome().path() + "/secret.png");
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(png(4, 4));
        secret.close();
        QSignalSpy ready(images, &Images::ready);
        QVERIFY(images->get(url).isNull());
        // The refusal is remembered: the second get() also returns null but adds no further
        // warning, so a view that redraws often does not fill the log.
        QCOMPARE(warnings.size(), 1); // refused at once, without a request
        QVERIFY(images->get(url).isNull());
        QTest::qWait(50);
        // Downloads the previous case left running may still finish here: only this address counts.
        const bool named = std::any_of(ready.cbegin(), ready.cend(),
                                       [&](const QList<QVariant> &args) { return args.value(0).toString() == url; });
        QVERIFY(!named);
        QCOMPARE(warnings.size(), 1);
    }
};

namespace {

// The decode probe: the sizes of the pictures in the files named, then the image plugins mapped.
int decodeProbe()
{
    QStringList sizes;
    for (const QString &path : qEnvironmentVariable("VORN_DECODE_PROBE").split(QLatin1Char(':'))) {
        QFile file(path);
        // A file that cannot be opened or decoded gives a null image and prints as 0x0, which
        // fails the parent's comparison.
        const QImage image = file.open(QIODevice::ReadOnly) ? Images::decode(file.readAll()) : QImage();
        sizes.append(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    }
    // Read after the decoding, so that it shows the libraries the decoding brought in. A library
    // is mapped in several parts, and so each file name is kept only once.
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList plugins;
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.contains("imageformats/") && !plugins.contains(QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1))))
                plugins.append(QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1)));
    std::printf("%s\n%s\n", qPrintable(sizes.join(QLatin1Char(' '))), qPrintable(plugins.join(QLatin1Char(' '))));
    return 0;
}

} // namespace

// The probe check is handed to the macro so that the child returns from main with its result
// before any test runs. Without that return the child would run the tests and start a child of its
// own.
VORN_TEST_MAIN_WITH(ImagesTest, QGuiApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    if (qEnvironmentVariableIsSet("VORN_DECODE_PROBE")) return decodeProbe())
#include "tst_images.moc"
