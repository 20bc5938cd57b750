/*
 * Shows a modal-looking card with day, hour and minute wheels and hands the chosen moment to a
 * callback. The wheels array is the shared state: each entry is a row position that may be
 * fractional during a drag, the day counted from today and bounded, the hour and minute free to
 * run past their ends and wrapped only when read. Dragging changes a position continuously, and
 * settle() snaps it to a row on release or after a wheel step. chosenTime() rounds and wraps for
 * itself, so it can be asked at any moment, even in mid-drag.
 */
#include "compose/schedulesheet.h"
#include "core/accountsession.h"

#include "compose/sendmenu.h"
#include "core/clock.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr double RowHeight = 44;
constexpr double WheelHeight = 220;
// The last day offset, itself included, so the day wheel has 366 rows, 0 to 365.
constexpr int LastDay = 365;

// Rounds halves away from zero, as qRound does, for values far beyond int's reach too.
long long whole(double v)
{
    return std::llround(v);
}

// The remainder takes the sign of v in C++, hence the second step: for n = 24, -1 gives 23 and 25
// gives 1.
int wrap(long long v, int n)
{
    return int(((v % n) + n) % n);
}

QLocale russian()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

} // namespace

// Returns null, and drops the callback uncalled, when there is no widget to take a window from.
// The focus request lets Escape reach the sheet without a click first.
ScheduleSheet *ScheduleSheet::open(QWidget *from, std::function<void(const QDateTime &, bool)> done)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return nullptr;
    auto *sheet = new ScheduleSheet(window);
    AccountSession::adopt(sheet);
    sheet->done = std::move(done);
    sheet->show();
    sheet->raise();
    sheet->setFocus(Qt::OtherFocusReason);
    return sheet;
}

ScheduleSheet::ScheduleSheet(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("scheduleSheet"));
    // Grabbed before the sheet is shown, so the sheet is not part of its own backdrop.
    backdrop = grabBlurred(window);
    setGeometry(window->rect());
    setFocusPolicy(Qt::StrongFocus);
    // close() also disposes of the sheet, so a pointer returned by open() must not be kept beyond
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    placeButtons();
    const QTime now = Clock::instance().now().time();
    wheels[Day] = 0;
    wheels[Hour] = now.hour();
    wheels[Minute] = now.minute();
}

ScheduleSheet::~ScheduleSheet() = default;

// Centred, 440 high and at most 480 wide, with 16 px left at each side of a narrow window: a width
// of 400 gives a card of 368.
QRectF ScheduleSheet::cardRect() const
{
    const double c = std::min(width() - 32.0, 480.0);
    return QRectF((width() - c) / 2, (height() - 440.0) / 2, c, 440);
}

// The wheels split the card's inner width 48 / 26 / 26 without gaps; a 480 px card gives 211.2,
// 114.4 and 114.4.
QRectF ScheduleSheet::wheelRect(int wheel) const
{
    const QRectF card = cardRect();
    const double w = card.width() - 40;
    const double top = card.top() + 84;
    switch (wheel) {
    case Day:
        return QRectF(card.left() + 20, top, 0.48 * w, WheelHeight);
    case Hour:
        return QRectF(card.left() + 20 + 0.48 * w, top, 0.26 * w, WheelHeight);
    default:
        return QRectF(card.left() + 20 + 0.74 * w, top, 0.26 * w, WheelHeight);
    }
}

// The two rectangles serve both painting and hit testing, so they have to be recomputed whenever
// cardRect() may have changed.
void ScheduleSheet::placeButtons()
{
    const QRectF card = cardRect();
    muteRect = QRectF(card.right() - 60, card.top() + 16, 40, 40);
    sendRect = QRectF(card.left() + 20, card.bottom() - 76, card.width() - 40, 52);
}

void ScheduleSheet::resizeEvent(QResizeEvent *)
{
    placeButtons();
}

int ScheduleSheet::wheelAt(QPointF at) const
{
    for (int i = Day; i <= Minute; ++i)
        if (wheelRect(i).contains(at))
            return i;
    return -1;
}

// Only the given wheel is rounded, but the check against now runs for any of them, because moving
// the day back to today can make an untouched hour and minute lie in the past.
void ScheduleSheet::settle(int wheel)
{
    if (wheel < Day || wheel > Minute)
        return;
    wheels[wheel] = double(whole(wheels[wheel]));
    if (wheel == Day)
        wheels[Day] = qBound(0.0, wheels[Day], double(LastDay));
    const QTime now = Clock::instance().now().time();
    // Compared as minutes of the day: with now at 14:30, today's 13:45 is 825 < 870, and both
    // wheels jump to 14:30. On later days any time is allowed.
    if (whole(wheels[Day]) == 0
        && wrap(whole(wheels[Hour]), 24) * 60 + wrap(whole(wheels[Minute]), 60) < now.hour() * 60 + now.minute()) {
        wheels[Hour] = now.hour();
        wheels[Minute] = now.minute();
    }
    update();
}

// The wheels do not carry into each other: a minute position of 60 reads as :00 of the same hour.
QDateTime ScheduleSheet::chosenTime() const
{
    const QDateTime now = Clock::instance().now();
    const int day = int(qBound(0LL, whole(wheels[Day]), (long long)LastDay));
    const QDateTime chosen(now.date().addDays(day), QTime(wrap(whole(wheels[Hour]), 24), wrap(whole(wheels[Minute]), 60)));
    // The chosen time has no seconds, so picking the current minute gives 14:05:00 when it is
    // already 14:05:37; now is returned then.
    return chosen < now ? now : chosen;
}

QString ScheduleSheet::buttonText() const
{
    const int day = int(qBound(0LL, whole(wheels[Day]), (long long)LastDay));
    const QDateTime when = chosenTime();
    const QString dayText = day == 0   ? QStringLiteral("сегодня")
                            : day == 1 ? QStringLiteral("завтра")
                                       : russian().toString(when.date(), QStringLiteral("d MMM"));
    return QStringLiteral("Отправить %1 в %2").arg(dayText, when.toString(QStringLiteral("HH:mm")));
}

QString ScheduleSheet::rowLabel(int wheel, int row, const QDate &today)
{
    switch (wheel) {
    case Day:
        return row == 0 ? QStringLiteral("Сегодня") : russian().toString(today.addDays(row), QStringLiteral("ddd, d MMM"));
    case Hour:
        return QString::number(wrap(row, 24));
    default:
        return QStringLiteral("%1").arg(wrap(row, 60), 2, 10, QLatin1Char('0'));
    }
}

void ScheduleSheet::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (!cardRect().contains(at)) {
        close();
        return;
    }
    if (muteRect.contains(at)) {
        silent = !silent;
        update();
        return;
    }
    if (sendRect.contains(at)) {
        // Everything the callback needs is copied before close(), which sets the sheet's deletion
        // going; from there on no member is touched.
        const auto callback = done;
        const QDateTime when = chosenTime();
        const bool quiet = silent;
        close();
        if (callback)
            callback(when, quiet);
        return;
    }
    const int wheel = wheelAt(at);
    if (wheel >= 0) {
        dragWheel = wheel;
        dragY = at.y();
    }
}

void ScheduleSheet::mouseMoveEvent(QMouseEvent *event)
{
    if (dragWheel < 0)
        return;
    const double y = event->position().y();
    // Pulling down by one row height, 44 px, goes back one row. The step is measured from the
    // previous move event, so dragY has to follow each one.
    wheels[dragWheel] -= (y - dragY) / RowHeight;
    if (dragWheel == Day)
        wheels[Day] = qBound(-0.4, wheels[Day], LastDay + 0.4);
    dragY = y;
    update();
}

void ScheduleSheet::mouseReleaseEvent(QMouseEvent *)
{
    if (dragWheel >= 0)
        settle(dragWheel);
    dragWheel = -1;
}

void ScheduleSheet::wheelEvent(QWheelEvent *event)
{
    const int wheel = wheelAt(event->position());
    if (wheel < 0)
        return;
    // One row per event, however large the delta; settle() then brings the day back from -1 or
    // 366.
    wheels[wheel] += event->angleDelta().y() > 0 ? -1 : 1;
    settle(wheel);
}

void ScheduleSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleSheet::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!backdrop.isNull())
        p.drawImage(QRectF(rect()), backdrop);
    p.fillRect(rect(), QColor(0, 0, 0, 115));
    p.setPen(Qt::NoPen);

    const QRectF card = cardRect();
    const double c = card.width();
    p.setBrush(t.panel);
    p.drawRoundedRect(card, 22, 22);

    p.setFont(t.font(19, 700));
    p.setPen(t.text);
    p.drawText(QRectF(card.left() + 24, card.top() + 20, c - 90, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Отложенная отправка"));
    if (silent) {
        p.setFont(t.font(12, 400));
        p.setPen(t.muted);
        p.drawText(QRectF(card.left() + 24, card.top() + 48, c - 90, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Придёт без звука"));
    }
    p.setPen(Qt::NoPen);

    placeButtons();
    paintIcon(&p, muteRect.adjusted(8, 8, -8, -8), silent ? QStringLiteral("mute") : QStringLiteral("volume"),
              silent ? t.accent : t.text);

    const double wheelTop = card.top() + 84;
    // The two lines frame the middle row of the wheel: 88 to 132 px, centred at 110, half of the
    // wheel's height.
    p.fillRect(QRectF(card.left(), wheelTop + 88 - 1, c, 2), t.accent);
    p.fillRect(QRectF(card.left(), wheelTop + 132 - 1, c, 2), t.accent);

    const QDate today = Clock::instance().now().date();
    for (int wheel = Day; wheel <= Minute; ++wheel) {
        const QRectF area = wheelRect(wheel);
        const double position = wheels[wheel];
        p.save();
        p.setClipRect(area);
        const long long top = (long long)std::floor(position);
        // A row is partly visible while its centre is less than three rows away. At position 14.5
        // the loop covers 11 to 18, enough on both sides, and the clip cuts off the rest.
        for (long long j = top - 3; j <= top + 4; ++j) {
            if (wheel == Day && (j < 0 || j > LastDay))
                continue;
            // The distance from the middle sets size and opacity: 0 gives 20 and 1.0, one row away
            // 18 and 0.7. The cap at 2.5 keeps outer rows at 15 and 0.25.
            const double d = std::min(2.5, std::abs(double(j) - position));
            p.setFont(t.font(int(20 - 2 * d), 400));
            p.setPen(d < 0.5 ? t.text : t.muted);
            p.setOpacity(qBound(0.0, 1 - 0.3 * d, 1.0));
            const double centre = area.top() + 110 + (double(j) - position) * RowHeight;
            // Hours and minutes are wrapped here, so the row above 0 shows 23 or 59, while the day
            // wheel simply ends.
            p.drawText(QRectF(area.left(), centre - 22, area.width(), 44), Qt::AlignCenter,
                       rowLabel(wheel, int(wheel == Day ? j : wrap(j, wheel == Hour ? 24 : 60)), today));
        }
        p.restore();
    }

    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawRoundedRect(sendRect, 26, 26);
    p.setFont(t.font(15, 700));
    p.setPen(t.onAccent);
    p.drawText(sendRect, Qt::AlignCenter, buttonText());
}
