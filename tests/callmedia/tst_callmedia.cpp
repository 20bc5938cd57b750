// The vorncall library through its C interface, loaded as the program loads it: sessions, event
// texts, list buffers, signalling errors, screen capture under X, and two peers in a real call
// over loopback (two private copies of the library in this process, signalled by the test).
#include "tests/callmedia/callmedia_peer.h"
#include "tests/callmedia/callmedia_remotepeer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include <pwd.h>
#include <sched.h>
#include <unistd.h>

namespace {

const QByteArray kDeviceList = QByteArray("mic\t0\t") + "Тестовый микрофон" + "\nspeaker\t0\t" + "Тестовый динамик" + "\n";

// The exact device lines are known only for the hardware-free sound device.
bool startsWithDeviceLines(const QByteArray& list)
{
    if (qgetenv("VORN_CALL_HEADLESS_AUDIO") == "0")
        return list.startsWith("mic\t0\t") && list.contains("\nspeaker\t0\t");
    return list.startsWith(kDeviceList);
}

bool waitFor(const std::function<bool()>& done, int ms, const std::function<void()>& step = {})
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        if (step)
            step();
        QTest::qWait(20);
    }
    return true;
}

// The threads of a process under a real-time policy, as "name (policy)". Such a thread holds its
// core against every normal one; a process without real-time rights never has any.
QStringList realTimeThreads(qint64 pid)
{
    QStringList found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int policy = sched_getscheduler(pid_t(tid.toInt()));
        if (policy != SCHED_FIFO && policy != SCHED_RR)
            continue;
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : tid;
        found << QStringLiteral("%1 (%2)").arg(name, policy == SCHED_FIFO ? QStringLiteral("fifo") : QStringLiteral("rr"));
    }
    return found;
}

// A top-level X window as a desktop would show it: with a title and the WM_STATE that a window
// manager normally sets (there is none under the test X server).
class XWindow {
public:
    XWindow(Display* display, int width, int height, const QByteArray& title, unsigned long rgb)
        : display(display)
    {
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, unsigned(width),
                                     unsigned(height), 0, 0, rgb);
        if (!title.isEmpty()) {
            const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()),
                            int(title.size()));
            // WM_NAME as UTF-8 too, as toolkits set it: a STRING property would mean Latin-1.
            XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.constData()), int(title.size()));
        }
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        const long state[2] = {NormalState, None};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        XMapRaised(display, window);
        XSync(display, False);
    }
    ~XWindow()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    Window id() const { return window; }

private:
    Display* display;
    Window window;
};

}  // namespace

class CallMediaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void listsBeforeSessionHoldCamerasOnly();
    void listBufferProtocolCopiesPrefixAndReportsFullLength();
    void audioDeviceSwitchesKeepTheSessionRunning();
    void offerEventCarriesTheWholeSdpWithCrlf();
    void groupSessionOffersThreeSimulcastLayers();
    void secondStartKeepsOrRefusesButNeverIgnores();
    void startWithoutConnectionsIsRefusedWithOneError();
    void brokenRemoteSdpGivesExactlyOneError();
    void badIndicesAndTypesSendNothing();
    void screenSourcesListScreensAndTitledWindows();
    void sharedWindowReachesLocalPreviewEvenSized();
    void cameraIsRefusedWhileTheShareUsesItsTrack();
    void noCallbackAfterStopAndStopTwiceIsHarmless();
    void twoPeersConnectAndReceiveVideoFrames();
    void oneToOneShareTravelsInTheCameraTrack();
    void independentPeerExchangesMediaEitherWay_data();
    void independentPeerExchangesMediaEitherWay();
    void exitWithACallRunningEndsCleanly();
    void realSoundSystemListsAndSwitchesDevices();
    void shareWithoutADisplayReportsItsError_data();
    void shareWithoutADisplayReportsItsError();

private:
    QString copyLibrary(const QString& name);
    bool haveDisplay() const { return display != nullptr; }
    QTemporaryDir dir;
    std::unique_ptr<CallPeer> solo;
    Display* display = nullptr;
};

QString CallMediaTest::copyLibrary(const QString& name)
{
    const QString target = dir.filePath(name);
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(VORNCALL_LIBRARY), target))
        return {};
    return target;
}

void CallMediaTest::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString path = copyLibrary(QStringLiteral("libvorncall-solo.so"));
    QVERIFY2(!path.isEmpty(), VORNCALL_LIBRARY);
    solo = std::make_unique<CallPeer>(path);
    QVERIFY2(solo->ok(), qPrintable(solo->loadError()));
    display = XOpenDisplay(nullptr);
}

void CallMediaTest::cleanup()
{
    if (solo && solo->ok()) {
        solo->stop();
        solo->clear();
    }
}

void CallMediaTest::listsBeforeSessionHoldCamerasOnly()
{
    const QByteArray list = solo->list(solo->devices);
    for (const QByteArray& line : list.split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(line.startsWith("camera\t"), line.constData());
    }
    QCOMPARE(solo->camera(1, nullptr, 0, 0, 0), 0);
    QCOMPARE(solo->screen(1, 15, 0), 0);
    QCOMPARE(solo->addVideo(), 0);
    QCOMPARE(solo->eventCount(), 0);
}

void CallMediaTest::listBufferProtocolCopiesPrefixAndReportsFullLength()
{
    QCOMPARE(solo->begin({}, false, 1), 1);
    const QByteArray full = solo->list(solo->devices);
    QVERIFY2(startsWithDeviceLines(full), full.constData());
    const int length = int(full.size());
    QCOMPARE(solo->devices(nullptr, 0), length);

    char small[4] = {'x', 'x', 'x', 'x'};
    QCOMPARE(solo->devices(small, 4), length);
    QCOMPARE(QByteArray(small, 4), QByteArray("mic\0", 4));

    char untouched[2] = {'x', 'x'};
    QCOMPARE(solo->devices(untouched, 0), length);
    QCOMPARE(untouched[0], 'x');

    QByteArray exact(length + 1, 'x');
    QCOMPARE(solo->devices(exact.data(), length + 1), length);
    QCOMPARE(exact.left(length), full);
    QCOMPARE(exact.at(length), '\0');

    QByteArray one(1, 'x');
    QCOMPARE(solo->devices(one.data(), 1), length);
    QCOMPARE(one.at(0), '\0');
}

void CallMediaTest::audioDeviceSwitchesKeepTheSessionRunning()
{
    QCOMPARE(solo->begin({}, false, 1), 1);
    // Speaker only, both to the default, then indices the device does not have.
    solo->audioDevices(-2, 0);
    solo->audioDevices(-1, -1);
    solo->audioDevices(7, 7);
    solo->audioDevices(-5, -5);
    QVERIFY(startsWithDeviceLines(solo->list(solo->devices)));
    solo->mute(1);
    solo->mute(0);
    QCOMPARE(solo->eventsOfKind("error").size(), 0);
}

void CallMediaTest::offerEventCarriesTheWholeSdpWithCrlf()
{
    QCOMPARE(solo->begin({"stun:127.0.0.1:9", "  ", "|nobody|nothing"}, true, 1), 1);
    solo->createOffer(0);
    QVERIFY(waitFor([&] { return !solo->eventsOfKind("sdp").isEmpty(); }, 10000));
    const QByteArray e = solo->eventsOfKind("sdp").first();
    QVERIFY(e.startsWith("sdp\n0\noffer\nv=0\r\n"));
    const QByteArray sdp = splitEvent(e, 3).value(3);
    QVERIFY(sdp.endsWith("\r\n"));
    QVERIFY(!e.endsWith("\r\n\n"));
    QVERIFY(sdp.count("\r\n") > 10);
    QCOMPARE(sdp.count('\n'), sdp.count("\r\n"));

    // Codecs: Opus for audio and VP8 for video, nothing else that carries media.
    QVERIFY(sdp.contains("opus/48000/2"));
    QVERIFY(sdp.contains("VP8/90000"));
    for (const char* other : {"H264", "VP9", "AV1", "ISAC", "G722", "PCMU", "PCMA", "ILBC"})
        QVERIFY2(!sdp.contains(other), other);
    QVERIFY(sdp.contains("a=msid:stream0 audio0"));
    QVERIFY(sdp.contains("a=msid:stream0 video0"));

    // Local candidates follow, each as "ice", index, mid, m-line index and the candidate line.
    QVERIFY(waitFor([&] { return !solo->eventsOfKind("ice").isEmpty(); }, 10000));
    const QList<QByteArray> ice = splitEvent(solo->eventsOfKind("ice").first(), 4);
    QCOMPARE(ice.size(), 5);
    QCOMPARE(ice[1], QByteArray("0"));
    QCOMPARE(ice[2], QByteArray("0"));
    QCOMPARE(ice[3], QByteArray("0"));
    QVERIFY(ice[4].startsWith("candidate:"));
    QVERIFY(!ice[4].contains('\n') && !ice[4].contains('\r'));
}

void CallMediaTest::groupSessionOffersThreeSimulcastLayers()
{
    QCOMPARE(solo->begin({}, true, 2), 1);
    solo->createOffer(0);
    solo->createOffer(1);
    QVERIFY(waitFor([&] { return solo->eventsOfKind("sdp").size() == 2; }, 10000));
    QByteArray send, receive;
    for (const QByteArray& e : solo->eventsOfKind("sdp")) {
        const QList<QByteArray> f = splitEvent(e, 3);
        (f[1] == "0" ? send : receive) = f[3];
    }
    QVERIFY(send.contains("a=simulcast:send q;h;f"));
    for (const char* rid : {"a=rid:q send", "a=rid:h send", "a=rid:f send"})
        QVERIFY2(send.contains(rid), rid);
    QVERIFY(!send.contains("a=recvonly"));
    QVERIFY(!send.contains("a=sendrecv"));
    QCOMPARE(send.count("a=sendonly"), 2);
    // The receiving connection asks for both kinds without sending anything.
    QCOMPARE(receive.count("a=recvonly"), 2);
    QVERIFY(!receive.contains("a=simulcast"));

    solo->videoLimit(720, 0, 0);
    solo->videoLimit(720, 360, 1500);
    QCOMPARE(solo->addVideo(), 1);  // already there: added once
    QCOMPARE(solo->eventsOfKind("error").size(), 0);

    // The share gets a track of its own beside the camera in a group call.
    if (haveDisplay()) {
        QCOMPARE(solo->screen(1, 5, 1000), 1);
        solo->createOffer(0);
        QVERIFY(waitFor([&] { return solo->eventsOfKind("sdp").size() == 3; }, 10000));
        QVERIFY(solo->eventsOfKind("sdp").last().contains("a=msid:stream1 screen0"));
        QCOMPARE(solo->screen(0, 0, 0), 1);
    }
}

void CallMediaTest::secondStartKeepsOrRefusesButNeverIgnores()
{
    QCOMPARE(solo->begin({"stun:127.0.0.1:9"}, false, 1), 1);
    QCOMPARE(solo->begin({"stun:127.0.0.1:9"}, false, 1), 1);
    QCOMPARE(solo->eventCount(), 0);

    // Different servers or connection count: refused, the running call untouched.
    QCOMPARE(solo->begin({}, false, 2), 0);
    QCOMPARE(solo->events(), QList<QByteArray>{"error\nЗвонок уже идёт: завершите его, прежде чем начинать новый"});
    solo->clear();

    // Asking for video on the same call adds the camera track.
    QCOMPARE(solo->begin({"stun:127.0.0.1:9"}, true, 1), 1);
    solo->createOffer(0);
    QVERIFY(waitFor([&] { return !solo->eventsOfKind("sdp").isEmpty(); }, 10000));
    QVERIFY(solo->eventsOfKind("sdp").first().contains("a=msid:stream0 video0"));

    // The latest start's callbacks and context get what follows (same loaded library).
    CallPeer other(dir.filePath(QStringLiteral("libvorncall-solo.so")));
    QVERIFY(other.ok());
    QCOMPARE(other.begin({"stun:127.0.0.1:9"}, false, 1), 1);
    solo->clear();
    other.createOffer(0);
    QVERIFY(waitFor([&] { return !other.eventsOfKind("sdp").isEmpty(); }, 10000));
    QCOMPARE(solo->eventsOfKind("sdp").size(), 0);
}

void CallMediaTest::startWithoutConnectionsIsRefusedWithOneError()
{
    QCOMPARE(solo->begin({}, false, 0), 0);
    QCOMPARE(solo->events(), QList<QByteArray>{"error\nНе удалось запустить звонок"});
    QCOMPARE(solo->screen(1, 0, 0), 0);
    solo->clear();
    QCOMPARE(solo->begin({}, false, 1), 1);
    QCOMPARE(solo->eventCount(), 0);
}

void CallMediaTest::brokenRemoteSdpGivesExactlyOneError()
{
    QCOMPARE(solo->begin({}, false, 1), 1);
    solo->setRemote(0, "offer", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\nthis is not sdp\r\n");
    QVERIFY(waitFor([&] { return solo->eventCount() > 0; }, 5000));
    QTest::qWait(300);
    const QList<QByteArray> events = solo->events();
    // The user's text only: the engine's own English words go to the log.
    QCOMPARE(events, QList<QByteArray>{"error\nОписание звонка от собеседника не читается"});
}

void CallMediaTest::badIndicesAndTypesSendNothing()
{
    QCOMPARE(solo->begin({}, false, 1), 1);
    const char* sdp = "v=0\r\n";
    solo->setRemote(1, "offer", sdp);      // no second connection
    solo->setRemote(-1, "offer", sdp);
    solo->setRemote(0, "bogus", sdp);
    solo->setRemote(0, nullptr, sdp);
    solo->setRemote(0, "offer", nullptr);
    solo->createOffer(2);
    solo->createOffer(-1);
    solo->createAnswer(7);
    solo->addIce(0, nullptr, 0, "candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host");  // before a remote description
    solo->addIce(0, "0", 0, "not a candidate");
    solo->addIce(0, "0", 0, nullptr);
    solo->addIce(5, "0", 0, "candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host");
    QTest::qWait(300);
    QCOMPARE(solo->events(), QList<QByteArray>());
}

void CallMediaTest::screenSourcesListScreensAndTitledWindows()
{
    if (!haveDisplay())
        QSKIP("no X display");
    const QByteArray title = QByteArray("Ворн\tокно");
    XWindow titled(display, 200, 100, title, 0x3366cc);
    XWindow untitled(display, 50, 50, QByteArray(), 0x000000);

    const QByteArray list = solo->list(solo->screenSources);
    QCOMPARE(solo->screenSources(nullptr, 0), int(list.size()));
    QVERIFY(list.endsWith('\n'));
    const QList<QByteArray> lines = list.left(list.size() - 1).split('\n');
    int screens = 0;
    bool sawTitled = false;
    bool windowsStarted = false;
    for (const QByteArray& line : lines) {
        if (line.startsWith("screen\t")) {
            QVERIFY2(!windowsStarted, "screens come before windows");
            ++screens;
            const QList<QByteArray> f = line.split('\t');
            QCOMPARE(f.size(), 3);
            bool isNumber = false;
            f[1].toLongLong(&isNumber);
            QVERIFY(isNumber);
            QVERIFY(!f[2].isEmpty());
        } else {
            QVERIFY2(line.startsWith("window\t"), line.constData());
            windowsStarted = true;
            const int tab = line.indexOf('\t', 7);
            const QByteArray id = line.mid(7, tab - 7);
            const QByteArray name = line.mid(tab + 1);
            QVERIFY(!name.isEmpty());
            QVERIFY(id.toULongLong() != untitled.id());
            if (id.toULongLong() == titled.id()) {
                QCOMPARE(name, title);  // the tab is passed on as it is
                sawTitled = true;
            }
        }
    }
    QVERIFY(screens >= 1);
    QVERIFY2(sawTitled, list.constData());
}

void CallMediaTest::sharedWindowReachesLocalPreviewEvenSized()
{
    if (!haveDisplay())
        QSKIP("no X display");
    XWindow window(display, 301, 201, "Красное окно", 0xff0000);
    QTest::qWait(100);
    solo->screenSource(1, qint64(window.id()));
    QCOMPARE(solo->begin({}, true, 1), 1);
    QCOMPARE(solo->screen(1, 30, 0), 1);
    QVERIFY(waitFor([&] { return solo->frame("local").count >= 3; }, 10000));
    const FrameRecord r = solo->frame("local");
    QCOMPARE(r.width, 300);
    QCOMPARE(r.height, 200);
    QCOMPARE(r.stride, 1200);
    QVERIFY(r.opaque);
    // Through I420 and back: still clearly red.
    const int red = (r.centrePixel >> 16) & 0xff, green = (r.centrePixel >> 8) & 0xff, blue = r.centrePixel & 0xff;
    QVERIFY2(red > 200 && green < 60 && blue < 60, qPrintable(QString::number(r.centrePixel, 16)));
    // The size is announced once, before the first frame.
    const QList<QByteArray> sizes = solo->eventsOfKind("vsize");
    QCOMPARE(sizes, QList<QByteArray>{"vsize\nlocal\n300\n200"});
    QCOMPARE(solo->screen(0, 0, 0), 1);
    solo->screenSource(0, -1);
}

void CallMediaTest::cameraIsRefusedWhileTheShareUsesItsTrack()
{
    QCOMPARE(solo->begin({}, true, 1), 1);
    // No camera on this machine: starting one fails cleanly; stopping always works.
    if (QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        QCOMPARE(solo->camera(1, nullptr, 0, 0, 0), 0);
    QCOMPARE(solo->camera(1, "no-such-camera", 640, 480, 15), 0);
    QCOMPARE(solo->camera(0, nullptr, 0, 0, 0), 1);
    if (!haveDisplay())
        return;
    QCOMPARE(solo->screen(1, 10, 0), 1);
    QCOMPARE(solo->camera(1, nullptr, 0, 0, 0), 0);
    QCOMPARE(solo->camera(0, nullptr, 0, 0, 0), 0);
    QCOMPARE(solo->screen(1, 20, 0), 1);  // restart with another rate
    QCOMPARE(solo->screen(0, 0, 0), 1);
    QCOMPARE(solo->camera(0, nullptr, 0, 0, 0), 1);
    QCOMPARE(solo->eventsOfKind("error").size(), 0);
}

void CallMediaTest::noCallbackAfterStopAndStopTwiceIsHarmless()
{
    if (!haveDisplay())
        QSKIP("no X display");
    QCOMPARE(solo->begin({}, true, 1), 1);
    QCOMPARE(solo->screen(1, 30, 0), 1);
    QVERIFY(waitFor([&] { return solo->frame("local").count >= 2; }, 10000));
    const int screenWidth = DisplayWidth(display, DefaultScreen(display)) & ~1;
    const int screenHeight = DisplayHeight(display, DefaultScreen(display)) & ~1;
    QCOMPARE(solo->frame("local").width, screenWidth);
    QCOMPARE(solo->frame("local").height, screenHeight);
    QCOMPARE(solo->eventsOfKind("vsize").value(0),
             "vsize\nlocal\n" + QByteArray::number(screenWidth) + "\n" + QByteArray::number(screenHeight));

    solo->stop();
    QCOMPARE(solo->callbacksInFlight(), 0);
    const int calls = solo->totalCallbacks();
    QTest::qWait(300);
    QCOMPARE(solo->totalCallbacks(), calls);
    solo->stop();
    QCOMPARE(solo->screen(0, 0, 0), 0);
    QCOMPARE(solo->totalCallbacks(), calls);
}

void CallMediaTest::twoPeersConnectAndReceiveVideoFrames()
{
    if (!haveDisplay())
        QSKIP("no X display");
    // Two processes: libsrtp, under libwebrtc, is one per process, as a real call's two ends are.
    RemotePeer a(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    RemotePeer b(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    QVERIFY2(a.ok() && b.ok(), qPrintable(a.failure() + b.failure()));

    QCOMPARE(a.begin({}, false, 1), 1);
    QCOMPARE(b.begin({}, false, 1), 1);
    QCOMPARE(a.screen(1, 15, 0), 1);
    SignalRelay<RemotePeer> relay(a, b);
    a.createOffer(0);
    QVERIFY(waitFor([&] { return b.hasEvent("remote\n0"); }, 15000, [&] { relay.pump(); }));
    b.createAnswer(0);
    QVERIFY(waitFor([&] { return a.hasEvent("remote\n0"); }, 15000, [&] { relay.pump(); }));
    QVERIFY2(waitFor([&] { return a.hasEvent("state\n0\nconnected") && b.hasEvent("state\n0\nconnected"); },
                     30000, [&] { relay.pump(); }),
             qPrintable(QString::fromUtf8(a.eventsOfKind("state").join(' ') + " / " + b.eventsOfKind("state").join(' '))));
    QVERIFY(!a.eventsOfKind("ice").isEmpty() && !b.eventsOfKind("ice").isEmpty());

    // Remote tracks carry the sender's stream; their identifier names the frames' label.
    auto trackId = [](RemotePeer& peer, const QByteArray& prefix) {
        for (const QByteArray& e : peer.eventsOfKind("track")) {
            if (e.startsWith(prefix) && e.count('\n') == 4)
                return QString::fromUtf8(e.mid(prefix.size()));
        }
        return QString();
    };
    const QString video = trackId(b, "track\n0\nvideo\nstream1\n");
    QVERIFY2(!video.isEmpty(), b.eventsOfKind("track").join(" | ").constData());
    QVERIFY(!trackId(b, "track\n0\naudio\nstream0\n").isEmpty());
    QVERIFY(!trackId(a, "track\n0\naudio\nstream0\n").isEmpty());

    // The share keeps its resolution: decoded frames arrive at the screen's own (even) size.
    const int width = DisplayWidth(display, DefaultScreen(display)) & ~1;
    const int height = DisplayHeight(display, DefaultScreen(display)) & ~1;
    QVERIFY2(waitFor([&] {
        const FrameRecord r = b.frame(video);
        return r.count >= 3 && r.width == width && r.height == height;
    }, 30000, [&] { relay.pump(); }),
             qPrintable(QStringLiteral("%1 frames %2x%3").arg(b.frame(video).count)
                            .arg(b.frame(video).width).arg(b.frame(video).height)));
    const FrameRecord r = b.frame(video);
    QCOMPARE(r.stride, 4 * r.width);
    QVERIFY(r.opaque);
    const QList<QByteArray> sizes = b.eventsOfKind("vsize");
    QVERIFY(!sizes.isEmpty() && sizes.first().startsWith("vsize\n" + video.toUtf8() + "\n"));
    QVERIFY(sizes.contains("vsize\n" + video.toUtf8() + "\n" + QByteArray::number(width) + "\n" + QByteArray::number(height)));
    QCOMPARE(a.eventsOfKind("error").size() + b.eventsOfKind("error").size(), 0);
    // With the share encoding and decoding, every media thread still runs under the normal policy
    // (run by root, libwebrtc would otherwise get real time for its own).
    QCOMPARE(realTimeThreads(a.pid()), QStringList());
    QCOMPARE(realTimeThreads(b.pid()), QStringList());

    // The far end notices the hang-up.
    a.stop();
    QVERIFY(waitFor([&] { return b.hasEvent("state\n0\ndisconnected") || b.hasEvent("state\n0\nfailed")
                                 || b.hasEvent("state\n0\nclosed"); }, 30000));
    b.stop();
}

void CallMediaTest::oneToOneShareTravelsInTheCameraTrack()
{
    if (!haveDisplay())
        QSKIP("no X display");
    RemotePeer a(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    RemotePeer b(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    QVERIFY2(a.ok() && b.ok(), qPrintable(a.failure() + b.failure()));
    // The caller has a camera track but no camera: the share takes the camera's place.
    QCOMPARE(a.begin({}, true, 1), 1);
    QCOMPARE(b.begin({}, false, 1), 1);
    QCOMPARE(a.screen(1, 15, 0), 1);
    SignalRelay<RemotePeer> relay(a, b);
    a.createOffer(0);
    QVERIFY(waitFor([&] { return b.hasEvent("remote\n0"); }, 15000, [&] { relay.pump(); }));
    b.createAnswer(0);
    QVERIFY(waitFor([&] { return a.hasEvent("state\n0\nconnected") && b.hasEvent("state\n0\nconnected"); },
                    30000, [&] { relay.pump(); }));
    QString video;
    for (const QByteArray& e : b.eventsOfKind("track")) {
        if (e.startsWith("track\n0\nvideo\nstream0\n"))
            video = QString::fromUtf8(e.mid(int(qstrlen("track\n0\nvideo\nstream0\n"))));
    }
    QVERIFY2(!video.isEmpty(), b.eventsOfKind("track").join(" | ").constData());
    QVERIFY(waitFor([&] { return b.frame(video).count >= 3; }, 30000, [&] { relay.pump(); }));
    const FrameRecord r = b.frame(video);
    QVERIFY(r.width > 0 && r.height > 0 && r.width % 2 == 0);
    QCOMPARE(r.stride, 4 * r.width);
    // The caller previews its own share.
    QVERIFY(a.frame(QStringLiteral("local")).count > 0);
    QCOMPARE(a.eventsOfKind("error").size() + b.eventsOfKind("error").size(), 0);
    a.stop();
    b.stop();
}

void CallMediaTest::independentPeerExchangesMediaEitherWay_data()
{
    QTest::addColumn<bool>("libraryOffers");
    QTest::newRow("library offers") << true;
    // The callee of a one-to-one call always answers: a caller that is not this library must
    // still be seen and heard.
    QTest::newRow("library answers") << false;
}

void CallMediaTest::independentPeerExchangesMediaEitherWay()
{
    QFETCH(bool, libraryOffers);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QString modules = qEnvironmentVariable("VORN_WRTC_CACHE");
    if (modules.isEmpty()) {
        // Where tools/setup.d/wrtc-peer.sh puts it.
        const passwd* pw = ::getpwuid(::getuid());
        modules = ::getuid() == 0 || !pw ? QStringLiteral("/var/cache/vornardis/wrtc-peer")
                                         : QString::fromLocal8Bit(pw->pw_dir) + "/.cache/vornardis/wrtc-peer";
    }
    modules += QStringLiteral("/node_modules");
    if (node.isEmpty() || !QFileInfo::exists(modules + "/@roamhq/wrtc/package.json"))
        QSKIP("the independent WebRTC peer (npm @roamhq/wrtc) is not installed (tools/setup.d/wrtc-peer.sh)");

    RemotePeer library(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    RemotePeer other(node, {QStringLiteral(VORNCALL_WRTC_PEER), modules}, {});
    QVERIFY2(library.ok() && other.ok(), qPrintable(library.failure() + other.failure()));
    QCOMPARE(library.begin({}, false, 1), 1);
    QCOMPARE(other.begin({}, true, 1), 1);
    // The library's video is a screen share, which needs the test X server.
    const bool libraryVideo = haveDisplay();
    if (libraryVideo)
        QCOMPARE(library.screen(1, 15, 0), 1);

    SignalRelay<RemotePeer> relay(library, other);
    RemotePeer& offerer = libraryOffers ? library : other;
    RemotePeer& answerer = libraryOffers ? other : library;
    offerer.createOffer(0);
    QVERIFY(waitFor([&] { return answerer.hasEvent("remote\n0"); }, 15000, [&] { relay.pump(); }));
    answerer.createAnswer(0);
    QVERIFY(waitFor([&] { return offerer.hasEvent("remote\n0"); }, 15000, [&] { relay.pump(); }));
    QVERIFY2(waitFor([&] { return library.hasEvent("state\n0\nconnected") && other.hasEvent("state\n0\nconnected"); },
                     30000, [&] { relay.pump(); }),
             qPrintable(QString::fromUtf8(library.eventsOfKind("state").join(' ') + " / "
                                          + other.eventsOfKind("state").join(' '))));

    auto trackOf = [](RemotePeer& peer, const QByteArray& kind) {
        for (const QByteArray& e : peer.eventsOfKind("track")) {
            const QList<QByteArray> f = splitEvent(e, 4);
            if (f.size() == 5 && f[2] == kind)
                return QString::fromUtf8(f[4]);
        }
        return QString();
    };
    auto dump = [&] {
        return QString::fromUtf8(library.eventsOfKind("sdp").join("\n----\n") + "\n====\n"
                                 + other.eventsOfKind("sdp").join("\n----\n") + "\n====\n"
                                 + library.eventsOfKind("track").join(" | ") + " / "
                                 + other.eventsOfKind("track").join(" | "));
    };
    QVERIFY(waitFor([&] { return !trackOf(library, "video").isEmpty() && !trackOf(library, "audio").isEmpty(); },
                    15000, [&] { relay.pump(); }));
    const QString video = trackOf(library, "video");

    // The far end's picture arrives at its size, with its red centre intact.
    QVERIFY2(waitFor([&] { return library.frame(video).count >= 5; }, 20000, [&] { relay.pump(); }),
             qPrintable(dump()));
    const FrameRecord r = library.frame(video);
    QCOMPARE(r.width, 320);
    QCOMPARE(r.height, 240);
    QCOMPARE(r.stride, 4 * r.width);
    QVERIFY(r.opaque);
    const int red = int(r.centrePixel >> 16 & 0xff), green = int(r.centrePixel >> 8 & 0xff),
              blue = int(r.centrePixel & 0xff);
    QVERIFY2(red > 200 && green < 70 && blue < 70, qPrintable(QString::number(r.centrePixel, 16)));
    QVERIFY(library.eventsOfKind("vsize").contains("vsize\n" + video.toUtf8() + "\n320\n240"));

    // And the library is heard (its test microphone makes noise) and, with a display, seen.
    QVERIFY(waitFor([&] { return !trackOf(other, "audio").isEmpty(); }, 15000, [&] { relay.pump(); }));
    QVERIFY2(waitFor([&] { return other.audioBlocks(trackOf(other, "audio")) >= 20; }, 20000,
                     [&] { relay.pump(); }),
             qPrintable(dump()));
    if (libraryVideo) {
        QVERIFY(waitFor([&] { return !trackOf(other, "video").isEmpty(); }, 15000, [&] { relay.pump(); }));
        QVERIFY2(waitFor([&] { return other.frame(trackOf(other, "video")).count >= 3; }, 20000,
                         [&] { relay.pump(); }),
                 qPrintable(dump()));
    }
    QCOMPARE(library.eventsOfKind("error").size() + other.eventsOfKind("error").size(), 0);
    library.stop();
    other.stop();
}

void CallMediaTest::exitWithACallRunningEndsCleanly()
{
    // A host that never stops its call: unloading the library at exit ends the session, joins
    // the capture thread and stops libwebrtc's threads without hanging or crashing.
    RemotePeer peer(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), {});
    QVERIFY2(peer.ok(), qPrintable(peer.failure()));
    QCOMPARE(peer.begin({}, true, 1), 1);
    if (haveDisplay())
        QCOMPARE(peer.screen(1, 30, 0), 1);
    peer.createOffer(0);
    QVERIFY(waitFor([&] { return !peer.eventsOfKind("sdp").isEmpty(); }, 10000));
    QCOMPARE(peer.exitWithoutStop(7, 20000), 7);
}

void CallMediaTest::realSoundSystemListsAndSwitchesDevices()
{
    // The device module users get, against the private sound server of the test run.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("no PulseAudio server for the tests");
    RemotePeer peer(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY),
                    {QStringLiteral("VORN_CALL_HEADLESS_AUDIO=0")});
    QVERIFY2(peer.ok(), qPrintable(peer.failure()));
    QCOMPARE(peer.begin({}, false, 1), 1);
    const QByteArray list = peer.devices();
    QVERIFY2(list.startsWith("mic\t0\t"), list.constData());
    QVERIFY2(list.contains("\nspeaker\t0\t"), list.constData());
    QVERIFY(list.endsWith('\n'));
    // Microphone before speakers, indices counting from 0 on each side.
    const int firstSpeaker = list.indexOf("speaker\t");
    QVERIFY(list.lastIndexOf("mic\t") < firstSpeaker);
    peer.audioDevices(-1, -1);
    peer.audioDevices(-2, 0);
    peer.audioDevices(0, -2);
    peer.mute(1);
    QCOMPARE(peer.devices(), list);
    // Indices the system does not have leave the device lists as they are.
    peer.audioDevices(40, 40);
    QCOMPARE(peer.devices(), list);
    QCOMPARE(peer.eventsOfKind("error").size(), 0);
    peer.stop();
    // A new session opens the sound system afresh.
    QCOMPARE(peer.begin({}, false, 1), 1);
    QCOMPARE(peer.devices(), list);
    peer.stop();
}

void CallMediaTest::shareWithoutADisplayReportsItsError_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("listed");
    QTest::newRow("no display") << QStringList{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY="),
                                               QStringLiteral("XDG_SESSION_TYPE=")}
                                << false;
    // The display is there (the list may name screens), only the capturer refuses to start.
    QTest::newRow("capturer refused") << QStringList{QStringLiteral("VORN_CALL_SCREEN_FAIL=1")} << true;
}

void CallMediaTest::shareWithoutADisplayReportsItsError()
{
    // A share that cannot make its capturer says so once from its thread, then asks the host to
    // turn it off; the call goes on, and once off the connection no longer carries the share.
    QFETCH(QStringList, environment);
    QFETCH(bool, listed);
    RemotePeer peer(QStringLiteral(VORNCALL_TEST_PEER), QStringLiteral(VORNCALL_LIBRARY), environment);
    QVERIFY2(peer.ok(), qPrintable(peer.failure()));
    if (!listed)
        QCOMPARE(peer.screenSources(), QByteArray());
    QCOMPARE(peer.begin({}, false, 1), 1);
    QCOMPARE(peer.screen(1, 15, 0), 1);
    QVERIFY(waitFor([&] { return peer.hasEvent("screenend\n0"); }, 10000));
    QVERIFY(peer.hasEvent("error\nНе удалось начать показ экрана"));
    QCOMPARE(peer.eventsOfKind("error").size(), 1);
    QCOMPARE(peer.eventsOfKind("screenend").size(), 1);
    QCOMPARE(peer.screen(0, 0, 0), 1);
    peer.createOffer(0);
    QVERIFY(waitFor([&] { return !peer.eventsOfKind("sdp").isEmpty(); }, 10000));
    const QByteArray offer = peer.eventsOfKind("sdp").first();
    QVERIFY2(!offer.contains("screen0"), offer.constData());
    // Turned on again, it fails the same way, once more.
    QCOMPARE(peer.screen(1, 15, 0), 1);
    QVERIFY(waitFor([&] { return peer.eventsOfKind("screenend").size() == 2; }, 10000));
    QCOMPARE(peer.eventsOfKind("error").size(), 2);
    peer.stop();
}

int main(int argc, char** argv)
{
    // Hardware-free audio and loopback candidates: the two peers of a test live on one machine.
    // VORN_CALL_HEADLESS_AUDIO=0 from outside runs the same tests on the real sound system.
    if (qEnvironmentVariableIsEmpty("VORN_CALL_HEADLESS_AUDIO"))
        qputenv("VORN_CALL_HEADLESS_AUDIO", "1");
    qputenv("VORN_CALL_LOOPBACK_ICE", "1");
    QCoreApplication app(argc, argv);
    CallMediaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_callmedia.moc"
