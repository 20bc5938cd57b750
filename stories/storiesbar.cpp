#include "stories/storiesbar.h"

#include "stories/feed.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {
constexpr int Slot = 78;
constexpr int Left = 10;
constexpr int Circle = 52;

QString initials(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        out += words.at(i).left(1).toUpper();
    return out.isEmpty() ? QStringLiteral("?") : out;
}
} // namespace

StoriesBar::StoriesBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(92);
    setCursor(Qt::PointingHandCursor);
    connect(story::Feed::instance(), &story::Feed::changed, this, qOverload<>(&QWidget::update));
    connect(Store::instance(), &Store::meChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

int StoriesBar::slotAt(int x) const
{
    const int i = (x + offset - Left) / Slot;
    return x + offset < Left ? -1 : i;
}

void StoriesBar::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t.window);
    const auto &groups = story::Feed::instance()->groups;
    const int count = 1 + int(groups.size());
    for (int i = 0; i < count; ++i) {
        const int x = Left + i * Slot - offset;
        if (x > width() || x + Slot < 0)
            continue;
        const QRectF circle(x + (Slot - Circle) / 2.0, 8, Circle, Circle);
        QString name;
        QString label;
        bool unseen = false;
        if (i == 0) {
            name = Store::instance()->me.displayName;
            label = QStringLiteral("Моя история");
        } else {
            const story::Group &g = groups.at(i - 1);
            name = g.name;
            label = g.name.section(QLatin1Char(' '), 0, 0);
            unseen = g.hasUnseen();
        }
        if (unseen) {
            QLinearGradient ring(circle.bottomLeft(), circle.topRight());
            ring.setColorAt(0, QColor(0xFF9A3C));
            ring.setColorAt(0.5, QColor(0xFF3D7F));
            ring.setColorAt(1, QColor(0xB14DFF));
            p.setPen(QPen(QBrush(ring), 2.5));
        } else {
            p.setPen(QPen(t.border, 2));
        }
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(-3, -3, 3, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawEllipse(circle);
        p.setPen(t.onAccent);
        p.setFont(t.font(18, 600));
        p.drawText(circle, Qt::AlignCenter, initials(name));
        if (i == 0) {
            const QRectF plus(circle.right() - 18, circle.bottom() - 18, 20, 20);
            p.setPen(QPen(t.window, 2));
            p.setBrush(t.accent);
            p.drawEllipse(plus);
            p.setPen(QPen(t.onAccent, 2));
            p.drawLine(QPointF(plus.center().x() - 5, plus.center().y()), QPointF(plus.center().x() + 5, plus.center().y()));
            p.drawLine(QPointF(plus.center().x(), plus.center().y() - 5), QPointF(plus.center().x(), plus.center().y() + 5));
        }
        p.setPen(t.subtext);
        p.setFont(t.font(12, 400));
        p.drawText(QRectF(x, 66, Slot, 18), Qt::AlignCenter, p.fontMetrics().elidedText(label, Qt::ElideRight, Slot - 4));
    }
}

void StoriesBar::mousePressEvent(QMouseEvent *event)
{
    const int i = slotAt(event->position().toPoint().x());
    const auto &groups = story::Feed::instance()->groups;
    if (i == 0)
        emit compose();
    else if (i > 0 && i <= groups.size())
        emit openUser(groups.at(i - 1).userId);
}

void StoriesBar::wheelEvent(QWheelEvent *event)
{
    const int content = Left * 2 + (1 + int(story::Feed::instance()->groups.size())) * Slot;
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    offset = std::clamp(offset - delta / 2, 0, std::max(0, content - width()));
    update();
}
