/*
 * Shows the one-to-one call in a single top-level window, created on the first showAsked and
 * afterwards hidden and shown again. Each repaint reads the call's state straight from Calls and
 * fetches the newest pictures from CallEngine, so the signals changed and frameReady carry no data
 * here and only ask for a repaint. install() has to run first, because it ties showAsked and ended
 * to the window. Two timers cover what those signals don't: the pulsing rings before the call
 * connects, and a mute of the program's sound made elsewhere.
 */
#include "calls/callwindow.h"

#include "calls/callengine.h"
#include "calls/calls.h"
#include "core/clock.h"
#include "platform/appvolume.h"
#include "platform/plainframe.h"
#include "ui/avatar.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace {

// Null until the first call asks for the window; showAsked sets it and the destructor clears it.
CallWindow *theWindow = nullptr;

const QColor deepBlue(0x2B, 0x3A, 0x67);
const QColor midnight(0x1C, 0x25, 0x41);
const QColor plum(0x3A, 0x1F, 0x5D);

// Falls back to the primary screen and then to a fixed rectangle, so setCompact has an area to
// place the bar in even when no screen is known.
QRect availableOf(const QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

} // namespace

// Minutes are padded only behind an hour figure: 65 gives "1:05", 3599 gives "59:59" and 3725
// gives "1:02:05". Negative values must be kept out by the caller, as statusText does.
QString formatDuration(int s)
{
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Scales by the larger of the two ratios and lets the clip cut the rest. A 1280 × 720 image in a
// 400 × 640 rect becomes about 1138 × 640, so some 369 pixels are lost on each side.
void drawCover(QPainter &painter, const QRectF &rect, const QImage &image, bool mirrored)
{
    if (image.isNull())
        return;
    const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), size);
    target.moveCenter(rect.center());
    painter.save();
    // Intersecting keeps the caller's rounded clip; replacing it would let video paint over the
    // window's corners.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (mirrored) {
        // Together the two steps map x to 2 * centre - x, so the flip happens in place: with a
        // centre of 318, the left edge at 252 lands on 384 and the reverse.
        painter.translate(2 * rect.center().x(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, image);
    painter.restore();
}

void CallWindow::install()
{
    // A second call must do nothing, or each signal would be connected twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    Calls *calls = Calls::instance();
    QObject::connect(calls, &Calls::showAsked, calls, &CallWindow::showAsked);
    QObject::connect(calls, &Calls::ended, calls, &CallWindow::scheduleHide);
}

CallWindow *CallWindow::current()
{
    return theWindow;
}

CallWindow::CallWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The corners outside the rounded clip path stay unpainted, and this is what makes them
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Звонок — ВорнАрдис"));
    // Without tracking, move events arrive only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(400, 640);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 40, area.top() + 60);
    }
    connect(Calls::instance(), &Calls::changed, this, qOverload<>(&QWidget::update));
    connect(CallEngine::instance(), &CallEngine::frameReady, this, qOverload<>(&QWidget::update));

    animTimer = new Timer(this);
    animTimer->setInterval(33);
    // About 30 repaints a second, limited to the phases in which paintFull draws the rings.
    connect(animTimer, &Timer::timeout, this, [this] {
        const int phase = Calls::instance()->phase;
        if (isVisible() && phase >= Calls::Calling && phase <= Calls::Connecting)
            update();
    });
    animTimer->start();
    clock.start();

    tickTimer = new Timer(this);
    tickTimer->setInterval(1000);
    // Checks once a second whether the sound was muted outside this window. The bar has no sound
    // button, so the check is skipped there, and after expanding the button may lag by up to a
    // second.
    connect(tickTimer, &Timer::timeout, this, [this] {
        if (!isVisible() || compact || !appvolume::available())
            return;
        const bool now = appvolume::muted();
        if (now != soundMuted) {
            soundMuted = now;
            update();
        }
    });
    tickTimer->start();
}

CallWindow::~CallWindow()
{
    if (theWindow == this)
        theWindow = nullptr;
}

void CallWindow::showAsked()
{
    if (!theWindow)
        theWindow = new CallWindow;
    // Every call starts with the program's sound on, also when it was muted in an earlier call.
    if (appvolume::muted())
        appvolume::setMuted(false);
    theWindow->soundMuted = false;
    // Expanding before show() means that a new call never appears as the bar first.
    if (theWindow->compact)
        theWindow->expand();
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
}

// Repaints at once with the closing status, then leaves it readable for 1.6 seconds before the
// window goes.
void CallWindow::scheduleHide()
{
    CallWindow *window = theWindow;
    if (!window)
        return;
    window->update();
    Timer::singleShot(1600, window, [window] {
        // A new call may have started meanwhile: then the window stays.
        if (Calls::instance()->phase != Calls::Idle)
            return;
        // Hidden first, so the return to full size is not seen; the next call then finds the full
        // form.
        window->hide();
        if (window->compact)
            window->expand();
    });
}

// Doesn't test the present form: callers check compact first, since on a full window this would
// jump back to an old position.
void CallWindow::expand()
{
    compact = false;
    if (!savedGeometry.isNull())
        setGeometry(savedGeometry);
    hoverId.clear();
    update();
}

void CallWindow::setCompact(bool on)
{
    // Also protects savedGeometry: a second setCompact(true), such as Escape on the bar, would
    // otherwise store the bar's own 300 × 64 as the full size.
    if (on == compact)
        return;
    compact = on;
    if (on) {
        savedGeometry = geometry();
        const QRect area = availableOf(screen());
        setGeometry(area.right() - 312, area.top() + 72, 300, 64);
    } else if (!savedGeometry.isNull()) {
        setGeometry(savedGeometry);
    }
    // The two forms have different controls, so an id hovered in one means nothing in the other.
    hoverId.clear();
    update();
}

QString CallWindow::statusText() const
{
    const Calls *calls = Calls::instance();
    // A notice wins over every phase, Idle included, so the reason for an ended call stays visible
    // until the window hides.
    if (!calls->notice.isEmpty())
        return calls->notice;
    switch (calls->phase) {
    case Calls::Idle: return QStringLiteral("Звонок завершён");
    case Calls::Calling: return QStringLiteral("Звоним…");
    case Calls::Ringing: return calls->video ? QStringLiteral("Входящий видеозвонок") : QStringLiteral("Входящий звонок");
    case Calls::Connecting: return QStringLiteral("Соединяем…");
    case Calls::Talking: {
        // talkSeconds is -1 until the call has connected; the line then stays empty.
        const int s = calls->talkSeconds();
        return s < 0 ? QString() : formatDuration(s);
    }
    }
    return {};
}

void CallWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyPlainFrame(this);
}

void CallWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAll(p);
}

void CallWindow::paintAll(QPainter &p)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (compact)
        paintCompact(p);
    else
        paintFull(p);
}

void CallWindow::paintFull(QPainter &p)
{
    const Calls *calls = Calls::instance();
    const Theme &theme = Theme::instance();
    const double w = width();
    const double h = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.setClipPath(shape);

    // The avatar view also serves while video is announced but no frame has arrived, and again as
    // soon as remoteVideo goes off.
    QImage remote;
    if (!calls->remoteTrack.isEmpty() && calls->remoteVideo)
        remote = CallEngine::instance()->frame(calls->remoteTrack);
    const bool hasRemote = !remote.isNull();
    const QPointF centre(w / 2, h * 0.36);
    if (!hasRemote) {
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, deepBlue);
        g.setColorAt(0.55, midnight);
        g.setColorAt(1, plum);
        p.fillRect(rect(), g);
        if (calls->phase >= Calls::Calling && calls->phase <= Calls::Connecting) {
            // Two rings run half a cycle apart, growing from radius 72 to 112 while fading. At 500
            // ms t is 0.25: the first ring has radius 82 and alpha 67, the second radius 102 and
            // alpha 22.
            const double t = double(clock.elapsed() % 2000) / 2000.0;
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 2; ++i) {
                const double u = std::fmod(i * 0.5 + t, 1.0);
                p.setPen(QPen(QColor(255, 255, 255, int((1 - u) * 90)), 2));
                const double r = 72 + 40 * u;
                p.drawEllipse(centre, r, r);
            }
        }
        paintAvatar(&p, QRectF(centre.x() - 64, centre.y() - 64, 128, 128), calls->peerAvatar, calls->peerName,
                    calls->peerId, QString());
    } else {
        p.fillRect(rect(), Qt::black);
        drawCover(p, QRectF(rect()), remote, false);
        // The dark fades at top and bottom keep the white text and the buttons readable over
        // bright video.
        QLinearGradient top(0, 0, 0, 130);
        top.setColorAt(0, QColor(0, 0, 0, 150));
        top.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, w, 130), top);
        QLinearGradient bottom(0, h - 200, 0, h);
        bottom.setColorAt(0, QColor(0, 0, 0, 0));
        bottom.setColorAt(1, QColor(0, 0, 0, 170));
        p.fillRect(QRectF(0, h - 200, w, 200), bottom);
    }

    const double y = hasRemote ? 52 : h * 0.36 + 84;
    p.setPen(Qt::white);
    p.setFont(theme.font(22, QFont::Bold));
    p.drawText(QRectF(20, y, w - 40, 30), Qt::AlignCenter,
               p.fontMetrics().elidedText(calls->peerName, Qt::ElideRight, int(w - 40)));
    p.setPen(QColor(255, 255, 255, 190));
    p.setFont(theme.font(14, QFont::Normal));
    p.drawText(QRectF(20, y + 32, w - 40, 22), Qt::AlignCenter, statusText());

    if (calls->camera || calls->screen) {
        const QImage own = CallEngine::instance()->frame(QStringLiteral("local"));
        if (!own.isNull()) {
            // The box takes the picture's own proportions, 132 × 74.25 for a 1280 × 720 frame, so
            // drawCover has nothing to cut off here.
            const QSizeF size = QSizeF(own.size()).scaled(132, 132, Qt::KeepAspectRatio);
            const QRectF box(w - size.width() - 16, hasRemote ? 96 : 60, size.width(), size.height());
            p.save();
            QPainterPath round;
            round.addRoundedRect(box, 12, 12);
            p.setClipPath(round, Qt::IntersectClip);
            // The camera preview is a mirror, as people expect to see themselves; a shared screen is not.
            drawCover(p, box, own, !calls->screen);
            // Drops the rounded clip before the border is drawn, as it would cut away the outer
            // half of the line.
            p.restore();
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(255, 255, 255, 80), 1));
            p.drawRoundedRect(box, 12, 12);
        }
    }
    paintTopIcons(p);
    paintRow(p);
}

void CallWindow::paintCompact(QPainter &p)
{
    const Calls *calls = Calls::instance();
    const Theme &theme = Theme::instance();
    const double w = width();
    const double h = height();
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), h / 2, h / 2);
    p.setClipPath(pill);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, deepBlue);
    g.setColorAt(1, plum);
    p.fillRect(rect(), g);
    if (calls->phase == Calls::Talking)
        p.fillRect(QRectF(0, 0, 4, h), QColor(61, 193, 107));
    paintAvatar(&p, QRectF(12, (h - 40) / 2, 40, 40), calls->peerAvatar, calls->peerName, calls->peerId, QString());
    p.setPen(Qt::white);
    p.setFont(theme.font(14, QFont::DemiBold));
    // The text starts at 62 and is 142 wide on a 300 pixel bar, so it ends at 204, clear of the
    // microphone button at 212.
    p.drawText(QRectF(62, h / 2 - 20, w - 158, 20), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(calls->peerName, Qt::ElideRight, int(w - 158)));
    p.setPen(QColor(255, 255, 255, 180));
    p.setFont(theme.font(12, QFont::Normal));
    p.drawText(QRectF(62, h / 2, w - 158, 18), Qt::AlignLeft | Qt::AlignVCenter, statusText());
    paintCompactButtons(p);
}
