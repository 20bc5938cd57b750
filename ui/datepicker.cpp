/*
 * Shows a modal card around a calendar grid and hands the confirmed date to a callback. The grid
 * holds the navigation state: the shown month, the selected day, and whether the page of years is
 * open. Presses, wheel turns and painting share the same rectangle helpers and the same limit
 * checks, so a change to the layout or limits belongs in those helpers. A double-click in the grid
 * and the confirming button both end in confirm(), which calls the callback and closes the card.
 */
#include "ui/datepicker.h"

#include "core/clock.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Drops the alpha, giving "#RRGGBB" for style sheets; the hover colour below is written with
// HexArgb instead so that its transparency survives.
QString rgb(const QColor &c)
{
    return QColor(c.red(), c.green(), c.blue()).name(QColor::HexRgb);
}

QDate firstOfMonth(QDate d)
{
    return QDate(d.year(), d.month(), 1);
}

QDate today()
{
    return Clock::instance().today();
}

} // namespace

// ---- DatePicker ----

DatePicker::DatePicker(QWidget *parent, const QString &title, QDate initial, QDate maxDate)
    : ModalCard(parent, 0.3, false)
{
    // Must be set before the next line, which computes the card's geometry from it.
    preferredSize = QSize(360, 470);
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
    const Theme &t = Theme::instance();

    auto *body = new QWidget(card);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(14, 0, 14, 0);
    v->setSpacing(6);
    layout->addWidget(body);

    auto *label = new QLabel(title, body);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600; padding-left: 8px;").arg(rgb(t.muted)));
    v->addWidget(label);

    grid = new Grid(body);
    grid->max = maxDate;
    grid->selected = initial;
    grid->month = firstOfMonth(initial);
    grid->picked = [this] { confirm(); };
    v->addWidget(grid, 1);

    auto *row = new QHBoxLayout;
    row->addStretch();
    // Kept free of % markers: arg() binds tighter than +, so below it fills only the second piece
    // of each style sheet.
    const QString base = QStringLiteral("QPushButton { border: none; border-radius: 10px; padding: 9px 18px; "
                                        "font-size: 14px; font-weight: 600; }");
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), body);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(base + QStringLiteral("QPushButton { background: transparent; color: %1; } "
                                                "QPushButton:hover { background: %2; }")
                                     .arg(rgb(t.accent), t.hover.name(QColor::HexArgb)));
    auto *ok = new QPushButton(QStringLiteral("Готово"), body);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(base + QStringLiteral("QPushButton { background: %1; color: white; }").arg(rgb(t.accent)));
    row->addWidget(cancel);
    row->addWidget(ok);
    v->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ok, &QPushButton::clicked, this, &DatePicker::confirm);
}

DatePicker::~DatePicker()
{
    // A picker destroyed without confirmation drops its callback uncalled.
    done = nullptr;
}

void DatePicker::confirm()
{
    // Taken out first: whatever happens next, the callback can run only once.
    auto callback = std::move(done);
    done = nullptr;
    // With no valid date selected the card just closes and nothing is reported. Otherwise the
    // callback runs before close(), while the picker is still open.
    if (callback && grid->selected.isValid())
        callback(grid->selected);
    close();
}

DatePicker *DatePicker::open(QWidget *parent, const QString &title, QDate initial, QDate max,
                             std::function<void(QDate)> done)
{
    // The card is parented to the whole window, not to the widget that asked, which may be a small
    // field inside it.
    QWidget *host = parent ? parent->window() : nullptr;
    // An invalid start date would leave the grid without a month to show, as month is derived from
    // it.
    if (!initial.isValid())
        initial = QDate(2000, 1, 1);
    auto *picker = new DatePicker(host, title, initial, max);
    picker->done = std::move(done);
    picker->show();
    picker->raise();
    picker->setFocus(Qt::OtherFocusReason);
    return picker;
}

void DatePicker::pick(QWidget *parent, const QString &title, QDate initial, QDate max, std::function<void(QDate)> done)
{
    open(parent, title, initial, max, std::move(done));
}

void DatePicker::paintEvent(QPaintEvent *event)
{
    ModalCard::paintEvent(event);
}

// Uses the standalone form of the month name, the one that fits without a day number, and
// capitalises it because the locale gives it in lower case: 5 March 2024 becomes "Март 2024".
QString DatePicker::monthTitle(QDate date)
{
    QString name = QLocale(QLocale::Russian).standaloneMonthName(date.month(), QLocale::LongFormat);
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    return name + QLatin1Char(' ') + QString::number(date.year());
}

// ---- Grid ----

DatePicker::Grid::Grid(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumHeight(330);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

DatePicker::Grid::~Grid() = default;

// Ends at width - 92, eight pixels before the back arrow, so a press can never fall in both.
QRectF DatePicker::Grid::titleRect() const
{
    return QRectF(8, 8, width() - 100, 34);
}

QRectF DatePicker::Grid::backRect() const
{
    return QRectF(width() - 84, 8, 34, 34);
}

QRectF DatePicker::Grid::forwardRect() const
{
    return QRectF(width() - 44, 8, 34, 34);
}

// Cell i of the six weeks, counted row by row. The top 76 pixels are the 48 of the title row plus
// the 28 of the weekday names. In a grid 350 wide and 376 high cells are 50 x 50, and cell 10 (row
// 1, column 3) starts at (150, 126).
QRectF DatePicker::Grid::dayRect(int i) const
{
    const double cw = width() / 7.0;
    const double ch = (height() - 48 - 28) / 6.0;
    return QRectF((i % 7) * cw, (i / 7) * ch + 76, cw, ch);
}

// Five rows of four years directly under the title row, as this page has no weekday names. At 400
// x 348 cells are 100 x 60, and cell 6 starts at (200, 108).
QRectF DatePicker::Grid::yearRect(int i) const
{
    const double cw = width() / 4.0;
    const double yh = (height() - 48) / 5.0;
    return QRectF((i % 4) * cw, (i / 4) * yh + 48, cw, yh);
}

// Relies on month being the first of its month. Qt numbers Monday as 1, so for 1 May 2024, a
// Wednesday (3), it goes back two days to 29 April. At most 6 leading days plus 31 make 37, so 42
// cells hold every month.
QDate DatePicker::Grid::firstShown() const
{
    return month.addDays(-(month.dayOfWeek() - 1));
}

bool DatePicker::Grid::canPrev() const
{
    if (yearMode)
        return yearBase > 1900;
    return month > QDate(1900, 1, 1);
}

// The next page of years opens only if its first year is within max: from 2000, a max in 2020
// allows it and one in 2019 does not. Months are compared by their first days, so a max of 15 May
// still lets April step to May.
bool DatePicker::Grid::canNext() const
{
    if (yearMode)
        return max.year() >= yearBase + 20;
    return month.addMonths(1) <= firstOfMonth(max);
}

// The limits are checked here as well as when painting the arrows, because the wheel and presses
// call this without asking first.
void DatePicker::Grid::step(int dir)
{
    if (!(dir < 0 ? canPrev() : canNext()))
        return;
    if (yearMode)
        yearBase += 20 * dir;
    else
        month = month.addMonths(dir);
    update();
}

void DatePicker::Grid::press(QPointF p)
{
    // Recorded before anything below can switch the page; mouseDoubleClickEvent needs to know
    // which page the first click landed on.
    lastPressOnYearPage = yearMode;
    if (backRect().contains(p)) {
        step(-1);
        return;
    }
    if (forwardRect().contains(p)) {
        step(+1);
        return;
    }
    if (titleRect().contains(p)) {
        yearMode = !yearMode;
        // Puts the shown year near the middle of the page, then clamps so that the page neither
        // starts before 1900 nor runs past max. With max in 2024, the year 2000 gives 1990–2009,
        // while 2024 would give 2014 but is pulled back to 2005–2024.
        const int v = month.year() - 10;
        const int hi = qMax(1900, max.year() - 19);
        yearBase = v > hi ? hi : (v < 1900 ? 1900 : v);
        update();
        return;
    }
    if (yearMode) {
        for (int i = 0; i < 20; ++i) {
            if (!yearRect(i).contains(p))
                continue;
            const int year = yearBase + i;
            if (year > max.year())
                return;
            // Choosing a year moves only the shown month; selected stays until a day is pressed.
            // The month number is kept unless that passes max: going from September 2020 to 2024
            // with a max of 15 May 2024 shows May 2024.
            QDate m(year, month.month(), 1);
            if (m > max)
                m = firstOfMonth(max);
            month = m;
            yearMode = false;
            update();
            return;
        }
        return;
    }
    const QDate start = firstShown();
    for (int i = 0; i < 42; ++i) {
        if (!dayRect(i).contains(p))
            continue;
        const QDate d = start.addDays(i);
        if (d > max)
            return;
        selected = d;
        // The grid also shows days of the neighbouring months, and pressing one turns the page to
        // its month. Comparing month numbers is enough, since 42 days cannot reach the same month
        // of another year.
        if (d.month() != month.month())
            month = firstOfMonth(d);
        update();
        return;
    }
}

void DatePicker::Grid::mousePressEvent(QMouseEvent *event)
{
    press(event->position());
}

void DatePicker::Grid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click of a double-click on a year already turned to the month page; the second
    // click must not pick and confirm whatever day now lies under the pointer.
    if (lastPressOnYearPage && !yearMode)
        return;
    // Qt sends the second click as a double-click in place of a press, so it must be handled as
    // one here: two quick clicks on an arrow move two months.
    press(event->position());
    // Confirms only below the title row and the weekday names, so that quick clicking on the
    // arrows does not close the card.
    if (!yearMode && picked && event->position().y() > 76)
        picked();
}

void DatePicker::Grid::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void DatePicker::Grid::leaveEvent(QEvent *)
{
    // A point outside every rectangle, so nothing is drawn as hovered.
    hover = QPointF(-1, -1);
    update();
}

void DatePicker::Grid::wheelEvent(QWheelEvent *event)
{
    // Touchpads send many small deltas: they add up to one month per notch (120 units) instead
    // of a month per event. A purely horizontal turn counts as forward.
    const QPoint a = event->angleDelta();
    const int d = a.y() != 0 ? a.y() : -qAbs(a.x());
    // A change of direction discards the unfinished part: after a leftover of 100, a delta of -30
    // counts as -30, not as 70 still to go the old way.
    if ((wheelRemainder > 0 && d < 0) || (wheelRemainder < 0 && d > 0))
        wheelRemainder = 0;
    wheelRemainder += d;
    // Three deltas of 50 reach 150, which steps back once and keeps 30; a single delta of 240
    // steps twice. On the page of years each step moves twenty years.
    while (wheelRemainder >= 120) {
        wheelRemainder -= 120;
        step(-1);
    }
    while (wheelRemainder <= -120) {
        wheelRemainder += 120;
        step(+1);
    }
    // Accepted even when the limits refused the step, so the turn does not pass on to the parent
    // widget.
    event->accept();
}

void DatePicker::Grid::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();

    p.setPen(titleRect().contains(hover) ? t.accent : t.text);
    p.setFont(t.font(16, 600));
    const QString title = yearMode ? QStringLiteral("%1 – %2").arg(yearBase).arg(yearBase + 19)
                                   : DatePicker::monthTitle(month) + QStringLiteral("  ▾");
    p.drawText(QRectF(16, 8, W - 108, 34), Qt::AlignLeft | Qt::AlignVCenter, title);

    for (int dir : {-1, 1}) {
        const QRectF r = dir < 0 ? backRect() : forwardRect();
        const bool enabled = dir < 0 ? canPrev() : canNext();
        if (enabled && r.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.hover);
            p.drawEllipse(r);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(enabled ? t.subtext : t.border, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = r.center();
        // The sign mirrors the chevron: with -3 its tip lies left of the centre, with 3 right of
        // it.
        const double e = dir < 0 ? -3 : 3;
        p.drawLine(QPointF(c.x() - e, c.y() - 6), QPointF(c.x() + e, c.y()));
        p.drawLine(QPointF(c.x() + e, c.y()), QPointF(c.x() - e, c.y() + 6));
    }

    const int thisYear = today().year();
    if (yearMode) {
        for (int i = 0; i < 20; ++i) {
            const int y = yearBase + i;
            const QRectF cell = yearRect(i);
            const QRectF pill(cell.center().x() - 34, cell.center().y() - 17, 68, 34);
            QColor ink;
            int weight = 400;
            p.setPen(Qt::NoPen);
            // The filled pill marks the year of the shown month, which may differ from that of the
            // selected date.
            if (y == month.year()) {
                p.setBrush(t.accent);
                p.drawRoundedRect(pill, 17, 17);
                ink = t.onAccent;
                weight = 600;
            } else if (y <= max.year()) {
                if (cell.contains(hover)) {
                    p.setBrush(t.hover);
                    p.drawRoundedRect(pill, 17, 17);
                }
                ink = y == thisYear ? t.accent : t.text;
            } else {
                ink = t.border;
            }
            p.setPen(ink);
            p.setFont(t.font(15, weight));
            p.drawText(pill, Qt::AlignCenter, QString::number(y));
        }
        return;
    }

    // Monday first, to match the column order firstShown() sets up.
    static const char *const names[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    p.setPen(t.muted);
    p.setFont(t.font(12, 600));
    for (int i = 0; i < 7; ++i)
        p.drawText(QRectF(i * W / 7, 48, W / 7, 28), Qt::AlignCenter, QString::fromUtf8(names[i]));

    const QDate start = firstShown();
    const QDate now = today();
    for (int i = 0; i < 42; ++i) {
        const QDate d = start.addDays(i);
        const QRectF cell = dayRect(i);
        // The circle leaves four pixels of the cell's shorter side free and stops growing at 38: a
        // 50 x 40 cell gets 36.
        const double s = qMin(qMin(cell.width(), cell.height()) - 4, 38.0);
        const QRectF circle(cell.center().x() - s / 2, cell.center().y() - s / 2, s, s);
        const bool isSelected = d == selected;
        p.setPen(Qt::NoPen);
        if (isSelected) {
            p.setBrush(t.accent);
            p.drawEllipse(circle);
        } else if (d <= max && cell.contains(hover)) {
            p.setBrush(t.hover);
            p.drawEllipse(circle);
        }
        // Today's ring is left out on the selected day, where it would be accent on accent. It is
        // inset by one pixel to keep the 1.5 pixel stroke inside the circle.
        if (d == now && !isSelected) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.accent, 1.5));
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        QColor ink;
        const bool inMonth = d.month() == month.month() && d.year() == month.year();
        if (isSelected)
            ink = t.onAccent;
        else if (d > max)
            ink = t.border;
        else
            ink = inMonth ? t.text : t.muted;
        // Scales the alpha rather than setting it, so a theme colour that is already translucent
        // stays so in proportion. ink is a copy, and the theme is not touched.
        if (!inMonth && !isSelected)
            ink.setAlphaF(ink.alphaF() * 0.55f);
        p.setPen(ink);
        p.setFont(t.font(14, isSelected ? 600 : 400));
        p.drawText(circle, Qt::AlignCenter, QString::number(d.day()));
    }
}
