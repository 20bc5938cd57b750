#include "compose/attachmenu.h"

#include "core/clock.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

AttachMenu::AttachMenu(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    hide();
    hideTimer = new Timer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(350);
    connect(hideTimer, &Timer::timeout, this, &QWidget::hide);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void AttachMenu::setItems(const QList<AttachItem> &items)
{
    rows = items;
    const QFontMetrics fm(Theme::instance().font(14, 400));
    int widest = 0;
    for (const AttachItem &i : rows)
        widest = std::max(widest, fm.horizontalAdvance(i.label));
    resize(widest + 84, 40 * int(rows.size()) + 12);
    update();
}

void AttachMenu::popup(const QRect &anchor)
{
    hideTimer->stop();
    if (rows.isEmpty())
        return;
    move(anchor.left(), anchor.top() - 6 - height());
    raise();
    show();
}

void AttachMenu::armHide()
{
    if (isVisible())
        hideTimer->start();
}

int AttachMenu::rowAt(const QPoint &at) const
{
    const int i = (at.y() - 6) / 40;
    return at.y() >= 6 && i >= 0 && i < rows.size() ? i : -1;
}

void AttachMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(bg, t.popup);
    p.setPen(t.border);
    p.drawPath(bg);
    p.setFont(t.font(14, 400));
    for (int i = 0; i < rows.size(); ++i) {
        const QRect r(6, 6 + 40 * i, width() - 12, 40);
        if (i == hovered) {
            QPainterPath h;
            h.addRoundedRect(r, 8, 8);
            p.fillPath(h, t.hover);
        }
        paintIcon(&p, QRectF(r.left() + 12, r.top() + 10, 20, 20), rows.at(i).icon, t.subtext);
        p.setPen(t.text);
        p.drawText(r.adjusted(46, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, rows.at(i).label);
    }
}

void AttachMenu::mouseMoveEvent(QMouseEvent *event)
{
    const int h = rowAt(event->position().toPoint());
    if (h != hovered) {
        hovered = h;
        update();
    }
}

void AttachMenu::mouseReleaseEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position().toPoint());
    if (i < 0)
        return;
    const QString id = rows.at(i).id;
    hide();
    Q_EMIT picked(id);
}

void AttachMenu::enterEvent(QEnterEvent *)
{
    hideTimer->stop();
}

void AttachMenu::leaveEvent(QEvent *)
{
    hovered = -1;
    update();
    armHide();
}
