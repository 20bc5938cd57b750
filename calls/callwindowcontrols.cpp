// The call window's controls: the round button row, the top icons, the compact bar's buttons,
// hovering, dragging, keys, the device menu and the volume popup.
#include "calls/callwindow.h"

#include "calls/callengine.h"
#include "calls/calls.h"
#include "calls/screenpicker.h"
#include "platform/appvolume.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>
#include <memory>

namespace {

const QColor dangerRed(240, 78, 78);
const QColor acceptGreen(61, 193, 107);
const QColor darkIcon(28, 37, 65);

// Moves the origin to the rect's centre before rotating, so the handset turns on the spot. The
// hang-up buttons pass 135 degrees, while "accept" draws the same icon unturned.
void paintPhone(QPainter &p, const QRectF &rect, const QColor &colour, double degrees)
{
    p.save();
    p.translate(rect.center());
    p.rotate(degrees);
    paintIcon(&p, QRectF(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height()), QStringLiteral("phone"), colour);
    p.restore();
}

// Leaves its pen set on the painter, so the caller must choose a new one before drawing on;
// paintRow does so for the label.
void strike(QPainter &p, const QRectF &r, const QColor &colour, double width)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + 1, r.top() + 1), QPointF(r.right() - 1, r.bottom() - 1));
}

} // namespace

// The one place that knows where the fixed controls lie, shared by painting, hovering and clicking
// so that they can't drift apart. Positions follow the current size: on the 300 × 64 bar "cmic"
// starts at (212, 14) and "cend" at (254, 14). The ids are not tied to a form here, so callers ask
// only for those of the form being shown. An unknown id gives an empty rect, which contains no
// point.
QRectF CallWindow::zone(const QString &id) const
{
    const double w = width();
    const double h = height();
    if (id == QLatin1String("settings"))
        return QRectF(14, 14, 30, 30);
    if (id == QLatin1String("down"))
        return QRectF(w - 44, 14, 30, 30);
    if (id == QLatin1String("cmic"))
        return QRectF(w - 88, (h - 36) / 2, 36, 36);
    if (id == QLatin1String("cend"))
        return QRectF(w - 46, (h - 36) / 2, 36, 36);
    return {};
}

// Built anew from the call's state and the window's size at each use, so a list must not be kept
// across a state change. In Idle it is empty, and a click there starts a drag instead.
QList<CallButton> CallWindow::buttons() const
{
    const Calls *calls = Calls::instance();
    QList<CallButton> row;
    auto add = [&row](const QString &id, const QString &label, bool danger, bool accept, bool on) {
        CallButton b;
        b.id = id;
        b.label = label;
        b.danger = danger;
        b.accept = accept;
        b.on = on;
        row.append(b);
    };
    if (calls->phase == Calls::Idle)
        return row;
    if (calls->phase == Calls::Ringing) {
        add(QStringLiteral("decline"), QStringLiteral("Отклонить"), true, false, false);
        // An incoming video call can be answered in two ways: "video" turns the user's camera on
        // with the answer, "accept" answers without it.
        if (calls->video)
            add(QStringLiteral("video"), QStringLiteral("С видео"), false, true, false);
        add(QStringLiteral("accept"), QStringLiteral("Принять"), false, true, false);
    } else {
        if (calls->sessionVideo) {
            add(QStringLiteral("camera"), QStringLiteral("Камера"), false, false, calls->camera);
            add(QStringLiteral("screen"), QStringLiteral("Экран"), false, false, calls->screen);
        }
        // For "sound" and "mic" the on flag means muted, whereas for "camera" and "screen" it
        // means running.
        if (appvolume::available())
            add(QStringLiteral("sound"), soundMuted ? QStringLiteral("Звук выкл.") : QStringLiteral("Звук"), false, false, soundMuted);
        add(QStringLiteral("mic"), calls->muted ? QStringLiteral("Включить") : QStringLiteral("Микрофон"), false, false, calls->muted);
        add(QStringLiteral("hangup"), QStringLiteral("Завершить"), true, false, false);
    }
    const int n = int(row.size());
    // The gap shrinks as the row grows, to keep it inside 400 pixels. Three buttons take 2 * 44 +
    // 3 * 58 = 262 and start at 69; five, the most there can be, take 4 * 16 + 5 * 58 = 354 and
    // start at 23.
    const double gap = n <= 3 ? 44 : n == 4 ? 26 : 16;
    const double rowWidth = (n - 1) * gap + n * 58;
    double x = (width() - rowWidth) / 2;
    // Rects are filled in last because each position depends on the final number of buttons.
    for (CallButton &b : row) {
        b.rect = QRectF(x, height() - 120, 58, 58);
        x += 58 + gap;
    }
    return row;
}

void CallWindow::paintTopIcons(QPainter &p)
{
    // The zone ids double as the icon names.
    for (const QString &id : {QStringLiteral("settings"), QStringLiteral("down")}) {
        const QRectF z = zone(id);
        if (hoverId == id) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawEllipse(z);
        }
        paintIcon(&p, z.adjusted(6, 6, -6, -6), id, QColor(255, 255, 255, 220));
    }
}

void CallWindow::paintRow(QPainter &p)
{
    const Calls *calls = Calls::instance();
    const Theme &theme = Theme::instance();
    for (const CallButton &b : buttons()) {
        // Danger and accept colours come before the on state; the other buttons are white, solid
        // when on and faint when off.
        QColor fill = b.danger ? dangerRed : b.accept ? acceptGreen : QColor(255, 255, 255, b.on ? 255 : 46);
        if (hoverId == b.id) {
            const int alpha = fill.alpha();
            // An on button is already solid white, so it can show the hover only by getting
            // darker. The alpha is put back afterwards, so that hovering changes the shade and not
            // the translucency.
            fill = b.on ? fill.darker(108) : fill.lighter(125);
            fill.setAlpha(alpha);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(b.rect);
        const QColor icon = b.on && !b.danger && !b.accept ? darkIcon : QColor(Qt::white);
        const QRectF ir = b.rect.adjusted(16, 16, -16, -16);
        if (b.id == QLatin1String("screen")) {
            p.setPen(QPen(icon, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QRectF monitor(ir.left(), ir.top() + 2, ir.width(), ir.height() * 0.66);
            p.drawRoundedRect(monitor, 3, 3);
            const double cx = ir.center().x();
            p.drawLine(QPointF(cx, monitor.bottom()), QPointF(cx, ir.bottom() - 1));
            p.drawLine(QPointF(cx - 6, ir.bottom() - 1), QPointF(cx + 6, ir.bottom() - 1));
        } else if (b.id == QLatin1String("decline") || b.id == QLatin1String("hangup")) {
            paintPhone(p, QRectF(b.rect.center().x() - 13, b.rect.center().y() - 13, 26, 26), Qt::white, 135);
        } else if (b.id == QLatin1String("accept")) {
            paintIcon(&p, ir, QStringLiteral("phone"), icon);
        } else if (b.id == QLatin1String("video") || b.id == QLatin1String("camera")) {
            paintIcon(&p, ir, QStringLiteral("video"), icon);
        } else if (b.id == QLatin1String("sound")) {
            paintIcon(&p, ir, QStringLiteral("volume"), icon);
        } else if (b.id == QLatin1String("mic")) {
            paintIcon(&p, ir, QStringLiteral("mic"), icon);
        }
        // The stroke means "not working now". A muted microphone or sound is therefore struck out
        // and highlighted at once, while the camera is struck out only when it is not highlighted.
        if ((b.id == QLatin1String("mic") && calls->muted) || (b.id == QLatin1String("camera") && !calls->camera)
            || (b.id == QLatin1String("sound") && soundMuted))
            strike(p, ir, icon, 2.4);
        p.setPen(QColor(255, 255, 255, 220));
        p.setFont(theme.font(12, QFont::Normal));
        p.drawText(QRectF(b.rect.center().x() - 50, b.rect.bottom() + 6, 100, 18), Qt::AlignHCenter | Qt::AlignTop, b.label);
    }
}

void CallWindow::paintCompactButtons(QPainter &p)
{
    const Calls *calls = Calls::instance();
    const QRectF mic = zone(QStringLiteral("cmic"));
    p.setPen(Qt::NoPen);
    // A muted microphone button is solid white and shows no hover.
    p.setBrush(calls->muted ? QColor(Qt::white) : QColor(255, 255, 255, hoverId == QLatin1String("cmic") ? 70 : 46));
    p.drawEllipse(mic);
    const QColor micColour = calls->muted ? darkIcon : QColor(Qt::white);
    paintIcon(&p, mic.adjusted(9, 9, -9, -9), QStringLiteral("mic"), micColour);
    if (calls->muted) {
        const QRectF r = mic.adjusted(10, 10, -10, -10);
        p.setPen(QPen(micColour, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(r.topLeft(), r.bottomRight());
    }
    const QRectF end = zone(QStringLiteral("cend"));
    p.setPen(Qt::NoPen);
    p.setBrush(hoverId == QLatin1String("cend") ? dangerRed.lighter(115) : dangerRed);
    p.drawEllipse(end);
    paintPhone(p, QRectF(end.center().x() - 9, end.center().y() - 9, 18, 18), Qt::white, 135);
}

void CallWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging works in screen coordinates, because the window moves under the pointer and a
    // position relative to it would shift with every move.
    const QPoint global = event->globalPosition().toPoint();
    if (dragging) {
        move(global - dragOffset);
        return;
    }
    const QPointF pos = event->position();
    QString id;
    if (compact) {
        for (const QString &z : {QStringLiteral("cmic"), QStringLiteral("cend")})
            if (zone(z).contains(pos))
                id = z;
        // The hand shows over the whole bar, not just its two buttons, since a click elsewhere on
        // it opens the full window.
        setCursor(Qt::PointingHandCursor);
        if (id != hoverId) {
            hoverId = id;
            update();
        }
        return;
    }
    for (const QString &z : {QStringLiteral("settings"), QStringLiteral("down")})
        if (zone(z).contains(pos))
            id = z;
    // The top icons are tried first, in the same order as in mousePressEvent, so what is
    // highlighted is what a click would hit.
    if (id.isEmpty())
        for (const CallButton &b : buttons())
            if (b.rect.contains(pos))
                id = b.id;
    // Moves within the same control end here, without a repaint.
    if (id == hoverId)
        return;
    hoverId = id;
    setCursor(id.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void CallWindow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No more move events come once the pointer is outside, so the highlight has to be removed
    // here.
    if (!hoverId.isEmpty()) {
        hoverId.clear();
        update();
    }
}

// Runs the action behind an id from buttons(), without checking that the button is on show at the
// moment. Ids it doesn't know are ignored.
void CallWindow::press(const QString &id)
{
    Calls *calls = Calls::instance();
    if (id == QLatin1String("accept")) {
        calls->answer(false);
    } else if (id == QLatin1String("video")) {
        calls->answer(true);
    } else if (id == QLatin1String("decline")) {
        calls->decline();
    } else if (id == QLatin1String("hangup")) {
        calls->hangUp();
    } else if (id == QLatin1String("mic")) {
        calls->setMuted(!calls->muted);
    } else if (id == QLatin1String("sound")) {
        openVolumePopup();
    } else if (id == QLatin1String("camera")) {
        calls->setCamera(!calls->camera);
    } else if (id == QLatin1String("screen")) {
        // Stopping a share is immediate, but starting one goes through the picker, and nothing
        // changes in the call until its callback runs.
        if (calls->screen) {
            calls->setScreen(false);
            return;
        }
        ScreenPicker::pick(this, [](bool window, qint64 source) {
            // The source is set before sharing is turned on, so that the share begins with the
            // chosen window or screen. The callback uses only the two singletons and doesn't need
            // this window.
            CallEngine::instance()->setScreenSource(window, source);
            Calls::instance()->setScreen(true);
        });
    }
}

// Controls act on the press, not on the release. Each of them returns before dragging is set, so
// only a press beside the controls can move the window.
void CallWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressPos = event->globalPosition().toPoint();
    const QPointF pos = event->position();
    if (compact) {
        if (zone(QStringLiteral("cmic")).contains(pos)) {
            Calls::instance()->setMuted(!Calls::instance()->muted);
            return;
        }
        if (zone(QStringLiteral("cend")).contains(pos)) {
            Calls::instance()->hangUp();
            return;
        }
    } else {
        if (zone(QStringLiteral("settings")).contains(pos)) {
            openDeviceMenu();
            return;
        }
        // The button is still down when the window turns into the bar, and its release arrives
        // there. As dragging was not set, mouseReleaseEvent doesn't take it for a click on the bar
        // and expand it again.
        if (zone(QStringLiteral("down")).contains(pos)) {
            setCompact(true);
            return;
        }
        for (const CallButton &b : buttons())
            if (b.rect.contains(pos)) {
                press(b.id);
                return;
            }
    }
    dragging = true;
    // Remembers where inside the window it was grabbed. With the window at (900, 150) and a press
    // at (1000, 200) the offset is (100, 50), so a pointer at (1010, 200) puts the window at (910,
    // 150).
    dragOffset = pressPos - frameGeometry().topLeft();
}

void CallWindow::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    // A click on the bar, as opposed to a drag, brings the full window back.
    if (compact && dragging && (global - pressPos).manhattanLength() < 4)
        expand();
    dragging = false;
}

void CallWindow::keyPressEvent(QKeyEvent *event)
{
    Calls *calls = Calls::instance();
    // Space mutes only during a conversation; in other phases it goes on to the base class.
    if (event->key() == Qt::Key_Space && calls->phase == Calls::Talking) {
        calls->setMuted(!calls->muted);
        return;
    }
    // Escape never ends the call, it only shrinks the window. On the bar it changes nothing,
    // because setCompact returns early.
    if (event->key() == Qt::Key_Escape) {
        setCompact(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CallWindow::openDeviceMenu()
{
    QMenu *menu = deviceMenu();
    // Set here and not in deviceMenu, whose other callers own the menu and may close it without
    // losing it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The point (14, 44) is the lower left corner of the "settings" zone, so the menu hangs from
    // its icon.
    menu->popup(mapToGlobal(QPoint(14, 44)));
}

// Lists the devices as they are at this moment; one plugged in later appears when the menu is next
// built.
QMenu *CallWindow::deviceMenu()
{
    auto *menu = new QMenu(this);
    const QList<CallDevice> devices = CallEngine::instance()->devices();
    // The first text of each pair must match CallDevice::kind, the second is the heading. Devices
    // of any other kind are left out.
    const std::pair<QString, QString> sections[] = {
        {QStringLiteral("mic"), QStringLiteral("Микрофон")},
        {QStringLiteral("speaker"), QStringLiteral("Динамики")},
        {QStringLiteral("camera"), QStringLiteral("Камера")},
    };
    for (const auto &[kind, title] : sections) {
        menu->addSection(title);
        bool any = false;
        for (const CallDevice &d : devices) {
            if (d.kind != kind)
                continue;
            any = true;
            QAction *action = menu->addAction(d.name);
            // The device is captured by value, since the list is gone by the time the user picks
            // an entry.
            connect(action, &QAction::triggered, this, [d] {
                CallEngine *engine = CallEngine::instance();
                if (d.kind == QLatin1String("mic")) {
                    engine->setAudioDevices(d.id.toInt(), -2);
                } else if (d.kind == QLatin1String("speaker")) {
                    engine->setAudioDevices(-2, d.id.toInt());
                } else if (Calls::instance()->camera) {
                    // With the camera off the choice is dropped: turning it on takes the default.
                    engine->setCamera(true, d.id);
                }
            });
        }
        // A section without devices gets a disabled entry, so its heading doesn't stand over
        // nothing.
        if (!any)
            menu->addAction(QStringLiteral("Нет устройств"))->setEnabled(false);
    }
    return menu;
}

void CallWindow::openVolumePopup()
{
    CallButton sound;
    for (const CallButton &b : buttons())
        if (b.id == QLatin1String("sound"))
            sound = b;
    // The popup is placed by the sound button, which is missing when idle, while ringing or when
    // the program's volume can't be controlled; then nothing opens.
    if (sound.id.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *panel = new QWidget(menu);
    auto *box = new QVBoxLayout(panel);
    box->setContentsMargins(14, 10, 14, 10);
    box->setSpacing(8);
    box->addWidget(new QLabel(QStringLiteral("Громкость звонка"), panel));
    auto *slider = new QSlider(Qt::Horizontal, panel);
    slider->setRange(0, 100);
    // Rounded, not cut off: a level of 0.3499 shows as 35, where a plain conversion would give 34.
    slider->setValue(int(std::lround(appvolume::level() * 100)));
    slider->setMinimumWidth(220);
    box->addWidget(slider);
    auto *mute = new QCheckBox(QStringLiteral("Выключить звук"), panel);
    mute->setChecked(appvolume::muted());
    box->addWidget(mute);
    // The action takes over the panel and belongs to the menu, so closing the menu deletes the
    // slider and the checkbox with it.
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(panel);
    menu->addAction(action);
    // Connected only after the starting values are in place, so opening the popup doesn't write
    // the level or the mute back. Unticking the box from here fires toggled, and the handler below
    // then turns the sound on.
    connect(slider, &QSlider::valueChanged, menu, [mute](int value) {
        appvolume::setLevel(float(value) / 100.0f);
        // Moving the level means the user wants to hear it.
        if (mute->isChecked())
            mute->setChecked(false);
    });
    // The menu is the window's child: while it can be toggled, the window is there.
    connect(mute, &QCheckBox::toggled, menu, [this](bool checked) {
        appvolume::setMuted(checked);
        // Updated at once, so the button doesn't have to wait for the next one-second check.
        soundMuted = checked;
        update();
    });
    // Places the menu 8 pixels above the button. It has not been laid out yet, so its height is
    // taken from the size hint.
    const QPoint at(int(std::lround(sound.rect.left())), int(std::lround(sound.rect.top())) - menu->sizeHint().height() - 8);
    menu->popup(mapToGlobal(at));
}
