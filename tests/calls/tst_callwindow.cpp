// The call window and the share picker: status texts and durations, the button rows by phase, the
// pill form, the delayed hide, keys, the screen button through the picker, and the picker's
// layout, filtering, keys and window pictures (a real X window, and windows that are gone).
#include "calls/callwindow.h"
#include "calls/calls.h"
#include "calls/screenpicker.h"
#include "core/clock.h"
#include "platform/appvolume.h"
#include "platform/x11thumbnails.h"
#include "tests/calls/calls_fakes.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Drives the one Calls instance through preview() and hub events, then reads the outcome from
// CallWindow::current() or from the log of the fake engine. The engine also supplies what the code
// under test lists: sourceList feeds the share picker and deviceList feeds the device menu. The
// slots share the engine, the hub log, the Calls instance and the window, so init() ends a
// leftover call before each slot. Slots that compare engine.log clear it right before the action
// they measure.
class TestCallWindow : public QObject
{
    Q_OBJECT
    FakeEngine engine;
    SentLog hub;

    Calls *calls() { return Calls::instance(); }
    CallWindow *window() { return CallWindow::current(); }

    // Reduces the current row to button ids, in display order, so that a slot can compare the
    // order and the presence of buttons at once.
    QStringList ids() const
    {
        QStringList out;
        for (const CallButton &b : CallWindow::current()->buttons())
            out << b.id;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The engine goes in first, so whatever the later steps and slots do through CallEngine
        // reaches the fake.
        CallEngine::install(&engine);
        hub.attach(calls());
        // Pins the group call check to false, so that no result here depends on a group call.
        calls()->groupCallActive = [] { return false; };
        CallWindow::install();
    }
    // The engine is a member of this test object, so the installed pointer is withdrawn before the
    // object is destroyed.
    void cleanupTestCase() { CallEngine::install(nullptr); }
    void init()
    {
        calls()->onHubEvent(QStringLiteral("CallEnded"), {});
        // A notice stands in for the status text in any phase, so one left by rowsByPhase would
        // spoil the status checks of later slots.
        calls()->notice.clear();
    }

    // The rows sit on the borders of the format. Minutes have no leading zero below an hour and
    // get one above it: 3723 = 1 * 3600 + 2 * 60 + 3 gives 1:02:03, while 3599 is still 59:59.
    void durations_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0:00";
        QTest::newRow("7") << 7 << "0:07";
        QTest::newRow("750") << 750 << "12:30";
        QTest::newRow("3599") << 3599 << "59:59";
        QTest::newRow("3600") << 3600 << "1:00:00";
        QTest::newRow("3723") << 3723 << "1:02:03";
    }
    void durations()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void rowsByPhase_data()
    {
        // The sound button is expected only where appvolume reports support, so the rows adapt to
        // the machine. Without it the talking video row has four buttons instead of five.
        const bool sound = appvolume::available();
        const QStringList soundId = sound ? QStringList{"sound"} : QStringList{};
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("videoSession");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QString>("status");
        QTest::newRow("incoming audio") << "ringing-audio" << false << QStringList{"decline", "accept"} << "Входящий звонок";
        QTest::newRow("incoming video") << "ringing" << false << QStringList{"decline", "video", "accept"} << "Входящий видеозвонок";
        QTest::newRow("outgoing audio") << "preview" << false << soundId + QStringList{"mic", "hangup"} << "Звоним…";
        QTest::newRow("talking video") << "talking" << true << QStringList{"camera", "screen"} + soundId + QStringList{"mic", "hangup"}
                                       << "0:00";
    }
    void rowsByPhase()
    {
        QFETCH(QString, state);
        QFETCH(bool, videoSession);
        QFETCH(QStringList, row);
        QFETCH(QString, status);
        // "ringing-audio" is a name of this table only. It is previewed as "ringing", which counts
        // as a video call, and the video flag is then switched off by hand.
        calls()->preview(state == QLatin1String("ringing-audio") ? QStringLiteral("ringing") : state, QStringLiteral("Алина"), QString());
        if (state == QLatin1String("ringing-audio"))
            calls()->video = false;
        // Set after preview() and before the window is read: the expected row and status follow
        // the fields of Calls as they stand at that moment.
        calls()->sessionVideo = videoSession;
        QVERIFY(window());
        QVERIFY(window()->isVisible());
        QCOMPARE(ids(), row);
        QCOMPARE(window()->statusText(), status);
        const QList<CallButton> buttons = window()->buttons();
        const int n = int(buttons.size());
        // The row is centred in the 400 wide window, with buttons 58 wide and a gap that shrinks
        // as buttons are added. Two buttons take 44 + 2 * 58 = 160 and start at 120; three take 88
        // + 174 = 262 and start at 69.
        const double gap = n <= 3 ? 44 : n == 4 ? 26 : 16;
        QCOMPARE(buttons.first().rect.x(), (400 - ((n - 1) * gap + n * 58)) / 2);
        QCOMPARE(buttons.first().rect.y(), 640.0 - 120);
        // Five buttons take 4 * 16 + 5 * 58 = 354, which leaves 46 to split, 23 on each side. The
        // literal checks the formula above independently.
        if (n == 5)
            QCOMPARE(buttons.first().rect.x(), 23.0);
        // A notice replaces the status in every phase.
        calls()->notice = QStringLiteral("Камера — в видеозвонке");
        QCOMPARE(window()->statusText(), calls()->notice);
    }

    void theMicrophoneButtonShowsMuting()
    {
        calls()->preview(QStringLiteral("talking"), QStringLiteral("Алина"), QString());
        window()->press(QStringLiteral("mic"));
        QVERIFY(calls()->muted);
        for (const CallButton &b : window()->buttons())
            if (b.id == QLatin1String("mic")) {
                // The label names what the next press will do, so a muted microphone offers to
                // turn on, while the on flag marks the muted state.
                QCOMPARE(b.label, QStringLiteral("Включить"));
                QVERIFY(b.on);
            }
        // Space toggles it while talking, Escape folds the window in any phase.
        QTest::keyClick(window(), Qt::Key_Space);
        QVERIFY(!calls()->muted);
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(window()->isCompact());
        // The pill hangs from the top right corner of the available area. QRect::right() is the
        // last column inside the area: for one from 0 to 1919 the pill starts at 1607 and ends at
        // 1906, leaving 13 columns free.
        const QRect area = window()->screen()->availableGeometry();
        QCOMPARE(window()->geometry(), QRect(area.right() - 312, area.top() + 72, 300, 64));
        // Unfolding has to bring back the full size, and it also leaves the shared window unfolded
        // for the slots that follow.
        window()->setCompact(false);
        QCOMPARE(window()->size(), QSize(400, 640));
    }

    // Walks one timeline by hand: hang up at 0, a new call at 1000, decline at 2000. The hide due
    // at 1600 from the first call must not touch the second, and the decline starts a full delay
    // of its own, so the window stays at 3599 and goes at 3600.
    void theWindowHidesAfterTheEndUnlessANewCallCame()
    {
        ManualClock clock;
        // Declared after the clock it refers to, so it is destroyed before the clock.
        ManualClock::Scope scope(clock);
        calls()->preview(QStringLiteral("talking"), QStringLiteral("Алина"), QString());
        calls()->hangUp();
        QVERIFY(window()->isVisible());
        QCOMPARE(window()->statusText(), QStringLiteral("Звонок завершён"));
        QVERIFY(window()->buttons().isEmpty());
        clock.advance(1000);
        calls()->onHubEvent(QStringLiteral("IncomingCall"),
                            {QJsonObject{{"callerId", "u3"}, {"callerName", ""}, {"chatId", "d"}}});
        // An empty caller name is replaced by a general word, so the window has something to show.
        QCOMPARE(calls()->peerName, QStringLiteral("Кто-то"));
        // This step passes 1600, the moment when the first call's hide falls due, while the second
        // call is ringing.
        clock.advance(1000);
        QVERIFY(window()->isVisible());
        calls()->decline();
        clock.advance(1599);
        QVERIFY(window()->isVisible());
        clock.advance(1);
        QVERIFY(!window()->isVisible());
    }

    void theScreenButtonSharesWhatThePickerChose()
    {
        engine.sourceList = {{false, 0, QStringLiteral("Экран")}, {true, 0x1234567, QStringLiteral("Текст")}};
        calls()->preview(QStringLiteral("talking"), QStringLiteral("Алина"), QString());
        calls()->sessionVideo = true;
        // Drops whatever preview() sent, so the comparison below sees only what the picker's
        // choice caused.
        engine.log.clear();
        window()->press(QStringLiteral("screen"));
        ScreenPicker *picker = nullptr;
        // press() hands back no picker, so the open one is looked up among the top level widgets.
        // It also has to return while the picker is open, or the key press below would never be
        // sent.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<ScreenPicker *>(w); p && p->isVisible())
                picker = p;
        QVERIFY(picker);
        // Return accepts the source that is selected from the start, the first one. It is a screen
        // with id 0, hence "source 0 0" in the log.
        QTest::keyClick(picker, Qt::Key_Return);
        QCOMPARE(engine.log, (QStringList{"source 0 0", "screen 1 15 2500"}));
        QVERIFY(calls()->screen);
        // While sharing, the same button stops it directly, with no second picker to answer.
        window()->press(QStringLiteral("screen"));
        QVERIFY(!calls()->screen);
    }

    void theDevicesMenuListsEachKind()
    {
        engine.deviceList = {{"mic", "0", "Тестовый микрофон"}, {"camera", "cam", "Камера"}};
        calls()->preview(QStringLiteral("talking"), QStringLiteral("Алина"), QString());
        // The caller owns the menu that deviceMenu() returns.
        std::unique_ptr<QMenu> menu(window()->deviceMenu());
        QStringList texts;
        // Flattens the menu into text: headings are separators with a title and appear in
        // brackets, disabled entries get "(off)". A kind without devices keeps its heading and
        // gets one disabled line.
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("[") + a->text() + QStringLiteral("]") : a->text())
                         + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        QCOMPARE(texts, (QStringList{"[Микрофон]", "Тестовый микрофон", "[Динамики]", "Нет устройств (off)", "[Камера]", "Камера"}));
        engine.log.clear();
        // Positions count the headings too: 0 is the microphone heading, 1 the microphone, 3 the
        // disabled line and 5 the camera.
        menu->actions().at(1)->trigger();
        // A camera picked while the camera is off is dropped.
        menu->actions().at(5)->trigger();
        QCOMPARE(engine.log, QStringList{"audio 0 -2"});
    }

    void thePickerLaysOutScreensThenWindows()
    {
        QList<ScreenSource> list = {
            {false, 11, QStringLiteral("Монитор 1")},
            {false, 12, QStringLiteral("Монитор 2")},
            {true, 0x7000001, QStringLiteral("Что показать")},
            {true, 0x7000002, QStringLiteral("Звонок — ВорнАрдис")},
        };
        // Four ordinary windows are one more than a row holds, which forces the second row checked
        // below.
        for (int i = 0; i < 4; ++i)
            list.append({true, 0x7100000 + i, QStringLiteral("Окно %1").arg(i)});
        engine.sourceList = list;
        bool called = false;
        ScreenPicker *picker = ScreenPicker::pick(nullptr, [&called](bool, qint64) { called = true; });
        QCOMPARE(picker->size().width(), 740);
        picker->resize(740, 640);
        // Laid out by an explicit call, so the positions do not depend on when a resize event
        // arrives.
        picker->layoutItems();
        const auto &items = picker->sources();
        QCOMPARE(items.size(), 6); // our own picker and call window are left out
        QCOMPARE(items.at(0).title, QStringLiteral("Монитор 1")); // no such monitor here: the library's title
        QCOMPARE(items.at(0).rect.topLeft(), QPointF(24, 90));
        // Columns are 236 apart, so three fit, at 24, 260 and 496. Rows are 170 apart: the fourth
        // window, item 5, wraps to x 24 at 290 + 170 = 460, and the content ends at 460 + 170 =
        // 630.
        QCOMPARE(items.at(1).rect.topLeft(), QPointF(260, 90));
        QCOMPARE(picker->windowsHeader(), 264.0);
        QCOMPARE(items.at(2).rect.topLeft(), QPointF(24, 290));
        QCOMPARE(items.at(5).rect.topLeft(), QPointF(24, 460));
        QCOMPARE(picker->contentHeightNow(), 630.0);
        QCOMPARE(picker->selectedIndex(), 0);
        // Windows that do not exist give no picture, and no X error reaches the process.
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            QTRY_COMPARE(picker->thumbnailsPending(), 0);
            // Gives the event loop a little longer, so a late picture would still show up in the
            // check below.
            QTest::qWait(100);
            for (const auto &item : picker->sources())
                if (item.window)
                    QVERIFY(item.thumb.isNull());
        }
        // Escape has to destroy the picker, not just hide it, and destruction may come later
        // through the event loop, hence the wait. The callback must stay silent, since nothing was
        // chosen.
        QSignalSpy gone(picker, &QObject::destroyed);
        QTest::keyClick(picker, Qt::Key_Escape);
        QTRY_COMPARE(gone.count(), 1);
        QVERIFY(!called);

        engine.sourceList = {};
        picker = ScreenPicker::pick(nullptr, [&called](bool, qint64) { called = true; });
        // With no sources there is no selection, and Return neither reports a choice nor closes
        // the picker.
        QCOMPARE(picker->selectedIndex(), -1);
        QTest::keyClick(picker, Qt::Key_Return);
        QVERIFY(!called);
        picker->close();
    }

    void aRealWindowIsPicturedOffTheGuiThread()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X server");
        Display *d = XOpenDisplay(nullptr);
        QVERIFY(d);
        const int screen = DefaultScreen(d);
        XColor colour;
        colour.red = 0xffff;
        colour.green = colour.blue = 0;
        colour.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(d, DefaultColormap(d, screen), &colour);
        const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 10, 10, 320, 200, 0, 0, colour.pixel);
        XMapWindow(d, w);
        // Waits until the server has handled the requests, so that the window exists before it is
        // captured by id.
        XSync(d, False);
        // The server draws a newly mapped window's background in its own time: picture it until
        // it has (a busy machine can take a while).
        QHash<qint64, QImage> got;
        QImage picture;
        for (int attempt = 0; attempt < 25; ++attempt) {
            QTest::qWait(200);
            // The second id belongs to no window, so each attempt mixes a readable source with a
            // failing one.
            auto job = x11thumbnails::capture({qint64(w), 0x7ffff01}, QSize(160, 160));
            QTRY_COMPARE(job->outstanding(), 0);
            // Taken only once nothing is outstanding, so the result covers both ids.
            got = job->take();
            picture = got.value(qint64(w));
            if (!picture.isNull() && picture.pixelColor(80, 50).red() == 255)
                break;
        }
        // A failed capture keeps its entry, with a null image, so the result has one entry for
        // each id asked for.
        QCOMPARE(got.size(), 2);
        // The picture is scaled to fit the box with its proportions kept: 320 x 200 in 160 x 160
        // becomes 160 x 100, and (80, 50) is its centre.
        QCOMPARE(picture.size(), QSize(160, 100));
        QCOMPARE(picture.pixelColor(80, 50).red(), 255);
        QVERIFY(got.value(0x7ffff01).isNull());
        // The window vanishes: reading it again is an X error, handled.
        XDestroyWindow(d, w);
        // The destruction must have reached the server before the next capture, or the window
        // could still be read.
        XSync(d, False);
        QVERIFY(x11thumbnails::captureWindow(qint64(w), QSize(160, 160)).isNull());
        XCloseDisplay(d);
    }
};

VORN_TEST_MAIN(TestCallWindow, QApplication, QStringLiteral("VornArdis"))
#include "tst_callwindow.moc"
