// A signed-in window left alone: hidden, it is repainted by no clock and no animation timer
// wakes; shown again, what moves catches up. On the X display, where a window can be unmapped
// behind the program's back as a desktop does when it minimises or hides to the tray.
#include "core/clock.h"
#include "core/hub.h"
#include "devserver/devserver.h"
#include "music/player.h"
#include "platform/mediaplayer.h"
#include "platform/screenpresence.h"
#include "shell/mainwindow.h"
#include "shell/sidetop.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "tests/testenv.h"
#include "ui/avatar.h"
#include "ui/straightpaint.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QScopeGuard>
#include <QMap>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <memory>

namespace {

// What the GUI thread did while it was watched: widgets painted, and timers of the program's
// clock that fired.
class Watch : public QObject
{
public:
    QMap<QString, int> paints;
    QHash<const QTimer *, std::pair<int, int>> timers; // -> (interval, timeouts)

    void clear()
    {
        paints.clear();
        timers.clear();
        straightBefore = straightPaintCount();
    }
    // Frames drawn straight into a window, which come with no paint event.
    int straightFrames() const { return int(straightPaintCount() - straightBefore); }
    int paintCount() const
    {
        int n = straightFrames();
        for (int v : paints)
            n += v;
        return n;
    }
    // Timers of less than a second that fired again and again (a last frame or a single shot
    // may fall into the watch once).
    int repeatingTimers() const
    {
        int n = 0;
        for (const auto &[interval, timeouts] : timers)
            n += interval < 1000 && timeouts > 1 ? 1 : 0;
        return n;
    }
    QString what() const
    {
        QStringList out;
        for (auto it = paints.constBegin(); it != paints.constEnd(); ++it)
            out << QStringLiteral("painted %1 x%2").arg(it.key()).arg(it.value());
        if (straightFrames() > 0)
            out << QStringLiteral("drawn straight x%1").arg(straightFrames());
        for (const auto &[interval, timeouts] : timers)
            out << QStringLiteral("%1 ms timer x%2").arg(interval).arg(timeouts);
        return out.join(QStringLiteral(", "));
    }

private:
    quint64 straightBefore = straightPaintCount();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            paints[QString::fromLatin1(watched->metaObject()->className())]++;
        else if (event->type() == QEvent::Timer)
            if (auto *qtimer = qobject_cast<QTimer *>(watched))
                if (auto *timer = qobject_cast<Timer *>(qtimer->parent())) {
                    auto &t = timers[qtimer];
                    t.first = timer->interval();
                    t.second++;
                }
        return false;
    }
};

// Unmaps and maps a window through a connection of its own, as a window manager would.
void setMapped(QWidget *window, bool mapped)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (mapped)
        xcb_map_window(c, xcb_window_t(window->winId()));
    else
        xcb_unmap_window(c, xcb_window_t(window->winId()));
    // A round trip, so the request is carried out before the connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// A plain X window over the whole screen, made through a connection of its own, as another
// program's window that covers the program's.
class Cover
{
public:
    Cover()
    {
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~Cover()
    {
        xcb_destroy_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

private:
    xcb_connection_t *c = nullptr;
    xcb_window_t window = 0;
};

} // namespace

// Counts what a painting draws; draws nothing.
class DrawCount : public QPaintDevice
{
public:
    explicit DrawCount(const QSize &size) : size(size) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    int texts() const { return engine.texts; }
    QList<QSize> pictures() const { return engine.pictures; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size.width();
        case PdmHeight: return size.height();
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        default: return QPaintDevice::metric(m);
        }
    }

private:
    struct Engine : QPaintEngine
    {
        Engine() : QPaintEngine(AllFeatures) {}
        int texts = 0;
        QList<QSize> pictures;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &pm, const QRectF &) override { pictures.append(pm.size()); }
        void drawImage(const QRectF &, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override
        {
            pictures.append(image.size());
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override { ++texts; }
    };
    QSize size;
    mutable Engine engine;
};

// A VIP member's avatar with its turning ring, repainted by the ring clock as lists do.
class RingedAvatar : public QWidget
{
public:
    explicit RingedAvatar(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(ringTimer(), &Timer::timeout, this, [this] {
            if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
                update(rings);
        });
    }
    bool ringOn = true;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        paintAvatar(&p, QRectF(30, 30, 48, 48), QString(), QStringLiteral("Вера Кольцова"), QStringLiteral("u7"),
                    ringOn ? QStringLiteral("default") : QString());
    }
};

class TestIdle : public QObject
{
    Q_OBJECT

    dev::Server server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
        shotsenv::signIn(server, QString::fromLatin1(dev::demo::meId), SessionStore::instance().deviceId);
    }

    void hiddenWindowIsNotRepaintedByAnyClock_data()
    {
        QTest::addColumn<bool>("covered");
        QTest::newRow("unmapped, as in the tray") << false;
        QTest::newRow("fully covered by another window") << true;
    }

    void hiddenWindowIsNotRepaintedByAnyClock()
    {
        QFETCH(bool, covered);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Store *store = Store::instance();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected() && !store->chats.isEmpty(), 15000);
        QString team;
        for (const Chat &c : store->chats)
            if (c.title(store->myId()) == QStringLiteral("Команда ВорнАрдиса"))
                team = c.id;
        window.openChat(team);
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(team).size() > 5, 10000);

        Watch watch;
        qApp->installEventFilter(&watch);
        // Shown, a VIP member's ring moves: its clock runs and repaints.
        QTest::qWait(1000);
        QVERIFY(ringTimer()->isActive());
        watch.clear();
        QTest::qWait(1000);
        QVERIFY2(watch.paintCount() >= 10, qPrintable(watch.what()));

        std::unique_ptr<Cover> cover;
        if (covered)
            cover = std::make_unique<Cover>();
        else
            setMapped(&window, false);
        QTRY_VERIFY(covered || !window.windowHandle()->isExposed());
        QTRY_VERIFY(!ScreenPresence::instance()->anyExposed());
        // The frames already asked for, and a fade the chat's opening began late on a busy machine
        // (bounded, under a second), come to their end.
        QTest::qWait(1000);
        watch.clear();
        QTest::qWait(1500);
        QVERIFY2(watch.paintCount() == 0, qPrintable(watch.what()));
        QVERIFY2(watch.repeatingTimers() == 0, qPrintable(watch.what()));
        QVERIFY(!ringTimer()->isActive());

        // Shown again, the ring moves on from where the time is.
        if (covered)
            cover.reset();
        else
            setMapped(&window, true);
        QTRY_VERIFY(window.windowHandle()->isExposed());
        QTRY_VERIFY(ScreenPresence::instance()->anyExposed());
        QTRY_VERIFY(ringTimer()->isActive());
        watch.clear();
        QTest::qWait(1000);
        QVERIFY2(watch.paintCount() >= 10, qPrintable(watch.what()));
        qApp->removeEventFilter(&watch);
    }

    // Hidden as in the tray, the music plays on but nothing tells its progress; shown again, the
    // progress is told at once, before any timer of the clock could have run.
    void hiddenPlayerTellsNoProgressAndCatchesUpOnShow()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(ScreenPresence::instance()->anyExposed());
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        const auto setShown = [&](bool shown) {
            if (x11)
                setMapped(&window, shown); // stays a shown widget, as a window hidden in the tray
            else
                window.setVisible(shown);
        };

        music::Player *player = music::Player::instance();
        music::Song song;
        song.title = QStringLiteral("Песня");
        song.durationMs = 180000;
        player->play({song}, 0);
        auto *media = player->findChild<MediaPlayer *>();
        QVERIFY(media);
        QSignalSpy progress(player, &music::Player::progress);
        // Shown: position reports are told at most every 100 ms.
        for (int i = 0; i < 3; ++i) {
            emit media->positionChanged(1000 + 50 * i);
            clock.advance(50);
        }
        QCOMPARE(progress.count(), 1);

        setShown(false);
        QTRY_VERIFY(!ScreenPresence::instance()->anyExposed());
        progress.clear();
        for (int i = 0; i < 20; ++i) {
            emit media->positionChanged(2000 + 100 * i);
            clock.advance(100);
        }
        QCOMPARE(progress.count(), 0);

        setShown(true);
        QTRY_VERIFY(ScreenPresence::instance()->anyExposed());
        QCOMPARE(progress.count(), 1);
        player->stop();
    }

    // The music button's pulse repaints its surroundings at every frame it shows: those paints
    // draw what lies there as a whole paint does, and neither the name beside the avatar nor the
    // avatar, which lie outside.
    void aPulseFrameDrawsOnlyTheMusicButtonsSurroundings()
    {
        Person &me = Store::instance()->me;
        const Person was = me;
        const auto back = qScopeGuard([&] { me = was; });
        me.displayName = QStringLiteral("Алексей Ворнов");
        me.ringColors.clear();
        ManualClock clock;
        ManualClock::Scope scope(clock);
        clock.setEpochMs(1'700'000'000'300); // 300 ms into a pulse
        SideTop top;
        top.resize(480, 56);
        const QRect pulse = top.musicRect().adjusted(-14, -14, 14, 14).toAlignedRect();
        DrawCount count(top.size());
        top.render(&count, pulse.topLeft(), QRegion(pulse), QWidget::RenderFlags());
        QCOMPARE(count.texts(), 0);
        QVERIFY2(!count.pictures().contains(QSize(36, 36)), "the avatar was drawn");
        QVERIFY(!count.pictures().isEmpty()); // the button's disc
        DrawCount whole(top.size());
        top.render(&whole, QPoint(), QRegion(), QWidget::RenderFlags());
        QVERIFY(whole.texts() > 0);

        QImage all(top.size(), QImage::Format_ARGB32_Premultiplied);
        top.render(&all, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage part(top.size(), QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::magenta);
        top.render(&part, pulse.topLeft(), QRegion(pulse), QWidget::RenderFlags());
        QCOMPARE(part.copy(pulse), all.copy(pulse));
    }

    // Beside a turning ring the music button's pulse takes the ring clock's frames: it paints
    // with the ring, never in a frame of its own between two of the ring's, though it paints
    // first in each. When the ring stops, the pulse goes on with frames of its own.
    void aPulseBesideARingTakesTheRingsFrames()
    {
        Person &me = Store::instance()->me;
        const Person was = me;
        const auto back = qScopeGuard([&] { me = was; });
        me.ringColors.clear();
        ManualClock clock;
        ManualClock::Scope scope(clock);
        clock.setEpochMs(1'700'000'000'000); // a pulse begins: 900 ms of it to come
        QWidget window;
        window.resize(480, 200);
        auto *top = new SideTop(&window); // first: it hears each tick before the avatar
        top->setGeometry(0, 0, 480, 56);
        auto *avatar = new RingedAvatar(&window);
        avatar->setGeometry(0, 60, 120, 120);
        Watch watch;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto run = [&](int ms) {
            for (int t = 0; t < ms; t += 5) {
                clock.advance(5);
                QApplication::processEvents();
            }
        };
        run(100);
        QVERIFY(ringTimer()->isActive());
        qApp->installEventFilter(&watch);
        const int ringPaints = avatar->paints;
        run(400);
        qApp->removeEventFilter(&watch);
        const int ringFrames = avatar->paints - ringPaints;
        QVERIFY2(ringFrames >= 7, qPrintable(watch.what()));
        QVERIFY2(watch.paints.value(QStringLiteral("SideTop")) <= ringFrames + 1, qPrintable(watch.what()));

        avatar->ringOn = false;
        avatar->update();
        run(100);
        QVERIFY(!ringTimer()->isActive());
        watch.clear();
        qApp->installEventFilter(&watch);
        run(150);
        qApp->removeEventFilter(&watch);
        QVERIFY2(watch.paints.value(QStringLiteral("SideTop")) >= 3, qPrintable(watch.what()));
    }

    void musicButtonSleepsBetweenPulses_data()
    {
        QTest::addColumn<qint64>("t");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("next");
        QTest::newRow("a pulse begins") << qint64(8000) << false << SideTop::PulseFrameMs;
        QTest::newRow("a pulse fades") << qint64(8950) << false << SideTop::PulseFrameMs;
        QTest::newRow("just after a pulse") << qint64(8960) << false << 3040;
        QTest::newRow("between pulses") << qint64(11000) << false << 1000;
        QTest::newRow("the last millisecond") << qint64(11999) << false << 1;
        QTest::newRow("music plays") << qint64(11000) << true << SideTop::PulseFrameMs;
    }

    void musicButtonSleepsBetweenPulses()
    {
        QFETCH(qint64, t);
        QFETCH(bool, playing);
        QFETCH(int, next);
        QCOMPARE(SideTop::nextPulseFrame(t, playing), next);
    }
};

// Windows that can be unmapped need the X display when there is one.
static void useRealDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

VORN_TEST_MAIN_WITH(TestIdle, QApplication, QStringLiteral("VornArdisTestIdle"), useRealDisplay(), shotsenv::dress())

#include "tst_idle.moc"
