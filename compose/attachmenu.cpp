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
}

void AttachMenu::popup(const QRect &anchor)
{
    hideTimer->stop();
    if (rows.isEmpty())
        return;
    hovered = -1;
    move(anchor.left(), anchor.top() - 6 - height());
    raise();
    show();
    update();
}

void AttachMenu::armHide()
{
    if (isVisible())
        hideTimer->start();
}

QRect AttachMenu::rowRect(int i) const
{
    return QRect(6, 6 + 40 * i, width() - 12, 40);
}

int AttachMenu::rowAt(const QPoint &at) const
{
    for (int i = 0; i < rows.size(); ++i)
        if (rowRect(i).contains(at))
            return i;
    return -1;
}

void AttachMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    const QRectF whole(rect());
    p.setPen(Qt::NoPen);
    const int alphas[] = {30, 20, 10};
    for (int n = 3; n >= 1; --n) {
        p.setBrush(QColor(0, 0, 0, alphas[3 - n]));
        p.drawRoundedRect(whole.adjusted(3 - n, 4 - n, n - 3, n / 2.0 - 2), 12, 12);
    }
    p.setBrush(t.popup);
    p.setPen(QPen(t.border, 1));
    p.drawRoundedRect(whole.adjusted(2.5, 2.5, -2.5, -3.5), 12, 12);
    p.setFont(t.font(14, 400));
    for (int i = 0; i < rows.size(); ++i) {
        const QRect r = rowRect(i);
        if (i == hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.hover);
            p.drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 8, 8);
        }
        paintIcon(&p, QRectF(r.left() + 12, r.top() + 20 - 11, 22, 22), rows.at(i).icon, t.subtext);
        p.setPen(t.text);
        p.drawText(QRect(r.left() + 48, r.top(), r.width() - 56, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   rows.at(i).label);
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
    const QString key = rows.at(i).key;
    hide();
    Q_EMIT picked(key);
}

void AttachMenu::enterEvent(QEnterEvent *)
{
    hideTimer->stop();
}

void AttachMenu::leaveEvent(QEvent *)
{
    hovered = -1;
    update();
    hideTimer->start();
}
