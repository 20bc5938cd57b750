// The group call window: its tile grid, status line, buttons per mode, the pill and its keys,
// that a burst of frames from many videos costs one paint, and that a frame repaints only the
// tiles of its video while the window still looks as a whole paint draws it.
#include "calls/callengine.h"
#include "core/clock.h"
#include "groupcall/groupcall.h"
#include "groupcall/groupcallwindow.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {

// Puts the shared GroupCall into a known state, but only its mode and participants. The notice,
// title, muted and active fields keep what an earlier test left, so a test that depends on one
// sets it itself.
void people(int count, GroupCall::Mode mode = GroupCall::Mode::Call)
{
    GroupCall *call = GroupCall::instance();
    call->mode = mode;
    call->callParticipants.clear();
    call->joinOrder.clear();
    for (int i = 0; i < count; ++i) {
        CallParticipant p;
        // The first participant is "me" and the next are PA_1, PA_2 and so on, while the videos
        // count from TR_0. Tile i therefore shows TR_i, which the repaint test relies on when it
        // picks the expected tiles.
        p.sid = i == 0 ? QStringLiteral("me") : QStringLiteral("PA_%1").arg(i);
        p.name = QStringLiteral("Участник %1").arg(i);
        p.videoSid = QStringLiteral("TR_%1").arg(i);
        // Frames find their tile by this tag; it has to match the name that sendFrame passes to
        // the engine.
        p.videoTag = p.videoSid;
        p.video = true;
        call->callParticipants.insert(p.sid, p);
        call->joinOrder.append(p.sid);
    }
}

// Enters through the engine's static callback, with raw pixels and a stride. At 64 by 36 the frame
// has the 16:9 shape of the tiles.
void sendFrame(int video, const QColor &colour)
{
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(colour);
    CallEngine::onFrame(CallEngine::instance(), QByteArray("TR_" + QByteArray::number(video)).constData(),
                        frame.constBits(), 64, 36, int(frame.bytesPerLine()));
}

// The regions of the paints a widget receives.
class PaintRegions : public QObject
{
public:
    // The union of all paint regions, so a result that arrives in two paints compares equal to the
    // same area painted at once.
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(e)->region();
            ++paints;
        }
        // False lets the event go on to the widget; true would swallow the paint and leave the
        // window stale.
        return false;
    }
};

// What the window shows on screen (its backing store, after however many partial paints) against
// what one paint of the whole window draws, both over black (the offscreen screen gives the
// window's pixels without their alpha).
QImage overBlack(const QImage &image)
{
    // RGB32 carries no alpha, so drawing over the black fill blends translucent pixels to the same
    // values on both sides of a comparison. The fill is needed because a new QImage holds
    // undefined pixels.
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

// An engine whose camera always starts, for the camera's own frames ("local").
class CameraEngine : public CallEngine
{
public:
    // Reports success without opening a device, so GroupCall::setCamera can go ahead and the test
    // alone decides when a camera frame arrives.
    bool setCamera(bool, const QString &) override { return true; }
};

void sendLocalFrame(const QColor &colour)
{
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(colour);
    CallEngine::onFrame(CallEngine::instance(), "local", frame.constBits(), 64, 36, int(frame.bytesPerLine()));
}

// The screen grab reads what earlier paints left behind, while QWidget::grab renders the widget
// anew. A tile that a partial repaint missed therefore shows up as a difference.
bool looksAsOnePaint(GroupCallWindow &window)
{
    const QImage shown = overBlack(window.screen()->grabWindow(window.winId()).toImage());
    const QImage whole = overBlack(window.grab().toImage());
    // Two null images would compare equal, so a failed screen grab has to be ruled out first. The
    // size check holds at a device pixel ratio of 1, where grabbed pixels and widget units agree.
    return !shown.isNull() && shown.size() == window.size() && shown == whole;
}

} // namespace

// The tests share one GroupCall instance, fill it through people() and then look at a window built
// on it. Those that feed frames or avatars also set active and clear it at the end, so the next
// test starts from an idle call.
class TestGroupCallWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tilesFillTheAreaAtSixteenByNine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("tile");
        // The expected numbers follow from 56 kept above the tiles, 500 of height for them, 16 at
        // each side and gaps of 10. One tile is limited by height: 500 * 16 / 9 = 888.89 wide,
        // centred at (980 - 888.89) / 2 = 45.56.
        QTest::newRow("one") << 1 << 0 << QRectF(45.56, 56, 888.89, 500);
        // Two tiles are limited by width: (980 - 32 - 10) / 2 = 469 wide and 263.81 high, centred
        // vertically at 56 + (500 - 263.81) / 2 = 174.09.
        QTest::newRow("two, the second") << 2 << 1 << QRectF(16 + 469 + 10, 174.09, 469, 263.81);
        // Three tiles make two rows of (500 - 10) / 2 = 245. The last row holds one tile, which is
        // centred instead of keeping to the left column.
        QTest::newRow("three, the third alone below") << 3 << 2 << QRectF(272.22, 56 + 245 + 10, 435.56, 245);
        // Three rows leave (500 - 20) / 3 = 160 for each, so the third row starts 2 * 170 below
        // the first. The last column begins half a tile and one gap right of the middle.
        QTest::newRow("nine, the last") << 9 << 8 << QRectF(490 + 284.44 / 2 + 10, 56 + 2 * 170, 284.44, 160);
    }
    void tilesFillTheAreaAtSixteenByNine()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(QRectF, tile);
        const QList<QRectF> tiles = GroupCallWindow::tileRects(count, QSizeF(980, 660));
        QCOMPARE(tiles.size(), count);
        const QRectF got = tiles[index];
        // The table is rounded to two decimals, so exact comparison would fail on widths such as
        // 888.888.
        auto near = [](double a, double b) { return std::abs(a - b) < 0.01; };
        QVERIFY2(near(got.width(), tile.width()) && near(got.height(), tile.height()) && near(got.y(), tile.y()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
        QVERIFY2(near(got.x(), tile.x()), qPrintable(QString::number(got.x())));
        QVERIFY(GroupCallWindow::tileRects(0, QSizeF(980, 660)).isEmpty());
    }

    void theNineTilesAreThreeRowsOfThree()
    {
        const QList<QRectF> tiles = GroupCallWindow::tileRects(9, QSizeF(980, 660));
        for (int i = 0; i < 9; ++i) {
            // Tiles run row by row: tile 5 is in row 1, column 2, so it lies 170 below the first
            // tile and two tile widths plus two gaps to its right.
            QVERIFY(std::abs(tiles[i].y() - (tiles[0].y() + (i / 3) * (160 + 10))) < 0.01);
            QVERIFY(std::abs(tiles[i].x() - (tiles[0].x() + (i % 3) * (tiles[0].width() + 10))) < 0.01);
        }
    }

    void theStatusLineCountsInRussian_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        // The word follows the last digit, except that 11, 12 and 112 take the form of five. So 21
        // reads like 1, while 11 and 112 do not read like 1 and 2.
        for (auto [n, word] : std::initializer_list<std::pair<int, const char *>>{
                 {1, "участник"}, {21, "участник"}, {3, "участника"}, {5, "участников"}, {11, "участников"}, {112, "участников"}, {12, "участников"}})
            QTest::newRow(qPrintable(QString::number(n))) << n << QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(word));
    }
    void theStatusLineCountsInRussian()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        people(count);
        // people() does not reset the notice, and a notice takes the place of the count.
        GroupCall::instance()->notice.clear();
        QCOMPARE(GroupCallWindow::statusLine(), line);
        GroupCall::instance()->notice = QStringLiteral("Камера не найдена");
        QCOMPARE(GroupCallWindow::statusLine(), QStringLiteral("Камера не найдена"));
        // With the notice still set, the two live modes below would show it instead of their own
        // lines.
        GroupCall::instance()->notice.clear();
        people(2, GroupCall::Mode::LiveHost);
        QCOMPARE(GroupCallWindow::statusLine(), QStringLiteral("Вы ведёте трансляцию"));
        people(2, GroupCall::Mode::LiveWatch);
        QCOMPARE(GroupCallWindow::statusLine(), QStringLiteral("Трансляция"));
    }

    void theButtonsFollowTheMode()
    {
        GroupCallWindow window;
        window.resize(980, 660);
        // Asks the window for its buttons on each call, so one unshown window serves for all three
        // modes.
        auto labels = [&] {
            QStringList out;
            for (const GroupCallButton &b : window.buttons())
                out << b.id + QLatin1Char(':') + b.label;
            return out;
        };
        GroupCall *call = GroupCall::instance();
        people(1, GroupCall::Mode::Call);
        // A muted microphone is the highlighted state: the button is on and its label offers to
        // turn the microphone on.
        call->muted = true;
        QCOMPARE(labels(), (QStringList{"mic:Включить", "camera:Камера", "screen:Экран", "leave:Выйти"}));
        QVERIFY(window.buttons().first().on);
        // Four buttons of 56 and three gaps of 30 take 314, so the centred row starts at (980 -
        // 314) / 2 = 333, with its top 90 above the window's bottom edge.
        QCOMPARE(window.buttons().first().rect, QRectF((980 - (3 * 30 + 4 * 56)) / 2.0, 660 - 90, 56, 56));
        call->muted = false;
        people(1, GroupCall::Mode::LiveHost);
        QCOMPARE(labels().first(), QStringLiteral("mic:Микрофон"));
        QCOMPARE(labels().last(), QStringLiteral("leave:Закончить"));
        people(1, GroupCall::Mode::LiveWatch);
        QCOMPARE(labels(), QStringList{"leave:Выйти"});
        QVERIFY(window.buttons().first().danger);
    }

    void escapeFoldsTheWindowIntoThePill()
    {
        GroupCallWindow window;
        window.setGeometry(100, 100, 980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read only once the window is exposed, because the platform may still move or resize it
        // while showing it.
        const QRect full = window.geometry();
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isCompact());
        QCOMPARE(window.size(), QSize(300, 64));
        const QRect area = window.screen()->availableGeometry();
        // QRect::right() is the last pixel inside the area. With an area of 0 to 799 the pill
        // starts at 487, ends at 786 and leaves 13 pixels free.
        QCOMPARE(window.x(), area.right() - 312);
        QCOMPARE(window.y(), area.top() + 72);
        // Escape only folds: a second press on the pill must not unfold it.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isCompact());
        // A click on the pill (no drag) brings the full window back where it was.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(40, 32));
        QVERIFY(!window.isCompact());
        QCOMPARE(window.geometry(), full);
    }

    void aBurstOfFramesFromManyVideosPaintsOnce()
    {
        people(9);
        GroupCall::instance()->active = true;
        GroupCallWindow window;
        window.resize(980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Paints caused by showing the window have to be over before the counter is read, or they
        // would count against the burst.
        QTest::qWait(50);
        const int before = window.paintCount;
        QImage frame(64, 36, QImage::Format_RGB32);
        frame.fill(Qt::red);
        // Three frames for each of nine videos in one go.
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 9; ++i)
                CallEngine::onFrame(CallEngine::instance(), QByteArray("TR_" + QByteArray::number(i)).constData(),
                                    frame.constBits(), 64, 36, int(frame.bytesPerLine()));
        QTRY_VERIFY(window.paintCount > before);
        // The check above ends at the first paint; this wait gives any further paints time to
        // arrive and be counted.
        QTest::qWait(100);
        // The 27 frames may cost two paints at most, which allows for one that follows the first.
        QVERIFY2(window.paintCount - before <= 2, qPrintable(QString::number(window.paintCount - before)));
        GroupCall::instance()->active = false;
    }

    void aFrameRepaintsOnlyTheTilesOfItsVideo_data()
    {
        QTest::addColumn<QList<int>>("videos");
        QTest::newRow("one video") << QList<int>{4};
        // Opposite corners of the grid, so a repaint of the bounding rectangle of both tiles would
        // cover all nine and fail.
        QTest::newRow("two videos") << QList<int>{0, 8};
        QTest::newRow("a video no tile shows") << QList<int>{42};
    }
    void aFrameRepaintsOnlyTheTilesOfItsVideo()
    {
        QFETCH(QList<int>, videos);
        people(9);
        GroupCall *call = GroupCall::instance();
        call->active = true;
        call->title = QStringLiteral("Планёрка");
        // The speaking, muted and host states sit on different tiles. Tiles 4 and 8 are also among
        // those repainted below, so a partial paint has to reproduce their states too.
        call->callParticipants[QStringLiteral("PA_4")].speaking = true;
        call->callParticipants[QStringLiteral("PA_8")].muted = true;
        call->callParticipants[QStringLiteral("PA_1")].host = true;
        GroupCallWindow window;
        window.resize(980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Hues 40 degrees apart give nine different colours, so a tile that shows another video's
        // frame would be noticed.
        for (int i = 0; i < 9; ++i)
            sendFrame(i, QColor::fromHsv(i * 40, 200, 200));
        QTest::qWait(100);
        QVERIFY(looksAsOnePaint(window));
        // Read after looksAsOnePaint, whose grab draws the whole window as well.
        const int chromeBefore = window.chromeCount;

        PaintRegions regions;
        // Installed once the first frames are painted, so that only paints for the yellow frames
        // are recorded.
        window.installEventFilter(&regions);
        for (int v : videos)
            sendFrame(v, Qt::yellow);
        const QList<QRectF> rects = GroupCallWindow::tileRects(9, QSizeF(window.size()));
        QRegion expected;
        for (int v : videos)
            if (v < 9)
                expected += GroupCallWindow::tileArea(rects[v]);
        // An empty region would match before any paint had a chance to come, so this row waits and
        // then counts paints.
        if (expected.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(regions.paints, 0);
        } else {
            QTRY_COMPARE(regions.painted, expected);
        }
        // The header and the buttons were not drawn again, yet the window shows the new frames.
        QCOMPARE(window.chromeCount, chromeBefore);
        // Keeps the whole paint made by the next grab out of the recorded regions.
        window.removeEventFilter(&regions);
        QVERIFY(looksAsOnePaint(window));

        // A change of the call repaints the whole window, header included.
        call->notice = QStringLiteral("Камера не найдена");
        // The notice was written straight into the field, so the signal has to be sent by hand for
        // the window to learn of it.
        Q_EMIT call->changed();
        QTRY_VERIFY(window.chromeCount > chromeBefore);
        QVERIFY(looksAsOnePaint(window));
        call->notice.clear();
        call->active = false;
    }

    // An avatar not in memory yet is drawn with initials; its arrival draws its tile again.
    void anAvatarThatArrivesLaterIsDrawnInItsTile()
    {
        people(3);
        GroupCall *call = GroupCall::instance();
        call->active = true;
        // Without video a tile falls back to the avatar, which is what this test looks at.
        for (CallParticipant &p : call->callParticipants)
            p.video = false;
        // The process id keeps test runs at the same time from sharing one file.
        const QString path = QDir::tempPath() + QStringLiteral("/late-face-%1.png").arg(QCoreApplication::applicationPid());
        QImage face(96, 96, QImage::Format_RGB32);
        face.fill(QColor(250, 200, 40));
        QVERIFY(face.save(path));
        trustLocalMedia(path);
        const QString url = QUrl::fromLocalFile(path).toString();
        call->callParticipants[QStringLiteral("PA_1")].avatar = url;
        // Created before the window, so an image that is ready early is not missed.
        QSignalSpy ready(Images::instance(), &Images::ready);
        GroupCallWindow window;
        window.resize(980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage initials = overBlack(window.grab().toImage());
        // The signal carries the image's address first; other images may report too, so the whole
        // list is searched for this one.
        QTRY_VERIFY(std::any_of(ready.cbegin(), ready.cend(), [&](const QList<QVariant> &a) { return a.value(0) == url; }));
        QTest::qWait(50);
        QVERIFY(looksAsOnePaint(window));
        // The check above would also pass if neither picture had changed; this one demands that
        // the avatar made a difference.
        QVERIFY(overBlack(window.grab().toImage()) != initials);
        call->active = false;
        forgetLocalMedia(path);
        QFile::remove(path);
    }

    // A camera turned off and on again shows nothing of what it saw before it went off: its
    // tile shows the avatar until the camera's next frame.
    void aCameraTurnedBackOnShowsNoFrameFromBeforeItWentOff()
    {
        CameraEngine engine;
        CallEngine::install(&engine);
        // Declared after the engine and so destroyed before it: the engine is uninstalled while it
        // still exists, also when a failed check leaves the test early.
        const auto restore = qScopeGuard([] { CallEngine::install(nullptr); });
        people(2);
        GroupCall *call = GroupCall::instance();
        call->active = true;
        CallParticipant &me = call->callParticipants[QStringLiteral("me")];
        me.video = false;
        // Starts the local participant without a video tag, so the camera's frames can only reach
        // the tile through setCamera.
        me.videoTag.clear();
        GroupCallWindow window;
        window.resize(980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRectF tile = GroupCallWindow::tileRects(2, QSizeF(window.size())).at(0);
        const QPoint centre = tile.center().toPoint();
        // Renders the window afresh on each call, so the colour reflects the current state and not
        // a paint still to come.
        auto shownAtCentre = [&] { return overBlack(window.grab().toImage()).pixelColor(centre); };
        call->setCamera(true);
        sendLocalFrame(Qt::green);
        QTRY_COMPARE(shownAtCentre(), QColor(Qt::green));
        call->setCamera(false);
        QTest::qWait(30);
        QVERIFY(shownAtCentre() != QColor(Qt::green));
        call->setCamera(true);
        QTest::qWait(30);
        // Checks the engine's stored frame as well as the pixels, since a green frame kept there
        // could come back with a later paint.
        QVERIFY(CallEngine::instance()->frame(QStringLiteral("local")).isNull());
        QVERIFY(shownAtCentre() != QColor(Qt::green));
        QVERIFY(looksAsOnePaint(window));
        // Red sets the new frame apart from the green one sent before the camera went off.
        sendLocalFrame(Qt::red);
        QTRY_COMPARE(shownAtCentre(), QColor(Qt::red));
        call->setCamera(false);
        call->active = false;
    }

    void theFoldedWindowDoesNotRepaintForFrames()
    {
        people(3);
        GroupCall::instance()->active = true;
        GroupCallWindow window;
        window.resize(980, 660);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setCompact(true);
        // Lets the paints of the folding itself finish before the counter is read.
        QTest::qWait(50);
        const int before = window.paintCount;
        sendFrame(1, Qt::green);
        QTest::qWait(100);
        QCOMPARE(window.paintCount, before);
        // Back in full, the tile shows the frame that came while folded.
        window.setCompact(false);
        QTRY_VERIFY(window.paintCount > before);
        QVERIFY(looksAsOnePaint(window));
        GroupCall::instance()->active = false;
    }
};

// The tests create widgets, which need a QApplication and not merely a QGuiApplication.
VORN_TEST_MAIN(TestGroupCallWindow, QApplication, QStringLiteral("VornArdis"))
#include "tst_groupcallwindow.moc"
