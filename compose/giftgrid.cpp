/*
 * Draws the gift catalogue as rows of three tiles under a one-line header and turns a click on a
 * tile into a call of onPick. Painting and clicking both take their geometry from cellRect(),
 * which already subtracts the scroll offset, so a change there moves the picture and its click
 * target together. The wheel moves scroll within maxScroll(), the mouse position is kept in hover,
 * and both end in a repaint. Gift::read() turns one JSON value into a Gift, falling back to empty
 * or zero fields.
 */
#include "compose/giftgrid.h"

#include "core/serviceaddress.h"
#include "services/images.h"
#include "ui/theme.h"

#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace attach {

namespace {

QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Only a whole number within int's range gets through: 3.0 gives 3, while 3.5, 3e9 or the string
// "3" give 0. The range test must precede the cast, since converting an out-of-range double to int
// is undefined.
int integer(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return 0;
    return int(d);
}

} // namespace

// A value that is not an object reads as an empty one. A missing or malformed maxCount becomes 0
// and so means no limit.
Gift Gift::read(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    Gift g;
    g.id = text(o, "id");
    g.imageUrl = text(o, "imageUrl");
    g.title = text(o, "title");
    g.price = integer(o, "price");
    g.maxCount = integer(o, "maxCount");
    g.userSentCount = integer(o, "userSentCount");
    return g;
}

GiftGrid::GiftGrid(QWidget *parent, std::function<void(const Gift &)> pick)
    : QWidget(parent), status(QStringLiteral("Загружаем…")), onPick(std::move(pick))
{
    setObjectName(QStringLiteral("giftGrid"));
    // Without tracking, moves arrive only while a button is held, and the highlight would not
    // follow the mouse.
    setMouseTracking(true);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
}

GiftGrid::~GiftGrid() = default;

double GiftGrid::cellWidth() const
{
    return (width() - 32) / 3.0;
}

// At a width of 332 a cell is 100 by 124, so cell 4 (second row, middle column) starts at x 116, y
// 164 less scroll.
QRectF GiftGrid::cellRect(int i) const
{
    const double c = cellWidth();
    return QRectF(16 + c * (i % 3), 40 + (c + 24) * (i / 3) - scroll, c, c + 24);
}

// A partly filled row counts in full, hence 3.0: at 100 px cells 7 gifts take 3 rows, 372 + 40 =
// 412 px, and a height of 300 leaves 112 to scroll.
double GiftGrid::maxScroll() const
{
    const double c = cellWidth();
    return std::max(0.0, (c + 24) * std::ceil(gifts.size() / 3.0) + 40 - height());
}

QString GiftGrid::headerText() const
{
    if (balance < 0)
        return status;
    return QStringLiteral("У вас %1 🪙 — подарок появится в чате и в профиле получателя").arg(balance);
}

void GiftGrid::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = width(), H = height();
    p.setFont(t.font(13, 400));
    p.setPen(t.muted);
    p.drawText(QRectF(20, 4, W - 40, 28), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(headerText(), Qt::ElideRight, int(W - 40)));

    // Keeps tiles that are scrolled upwards from painting over the header.
    p.setClipRect(QRectF(0, 36, W, H - 36));
    if (gifts.isEmpty()) {
        p.drawText(QRectF(0, 0, W, H), Qt::AlignCenter | Qt::TextWordWrap, status);
        return;
    }
    Images *images = Images::instance();
    for (int i = 0; i < gifts.size(); ++i) {
        const Gift &g = gifts.at(i);
        const QRectF tile = cellRect(i).adjusted(4, 4, -4, -4);
        if (tile.bottom() < 36 || tile.top() > H)
            continue;
        const bool soldOut = g.soldOut();
        p.setPen(Qt::NoPen);
        p.setBrush(!soldOut && tile.contains(hover) ? t.hover : t.control);
        p.drawRoundedRect(tile, 12, 12);
        // A null picture just leaves the tile without one; the repaint on Images::ready asks
        // again.
        const QImage picture = g.imageUrl.isEmpty() ? QImage() : images->get(mediaUrl(g.imageUrl));
        if (!picture.isNull()) {
            const QRectF square(tile.left() + 12, tile.top() + 8, tile.width() - 24, tile.width() - 24);
            QSizeF fitted = QSizeF(picture.size()).scaled(square.size(), Qt::KeepAspectRatio);
            const QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            p.setOpacity(soldOut ? 0.4 : 1.0);
            p.drawImage(target, picture);
            p.setOpacity(1.0);
        }
        const QRectF pill(tile.left() + 8, tile.bottom() - 30, tile.width() - 16, 24);
        p.setBrush(soldOut ? t.panel : t.accent);
        p.drawRoundedRect(pill, 12, 12);
        p.setFont(t.font(13, 600));
        p.setPen(soldOut ? t.muted : t.onAccent);
        p.drawText(pill, Qt::AlignCenter,
                   soldOut ? QStringLiteral("Уже подарено") : QStringLiteral("🪙 %1").arg(g.price));
    }
}

void GiftGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    for (int i = 0; i < gifts.size(); ++i) {
        if (!cellRect(i).contains(at))
            continue;
        // A copy, so the callback may replace gifts while it still uses its argument.
        const Gift g = gifts.at(i);
        if (!g.soldOut() && onPick)
            onPick(g);
        return;
    }
}

void GiftGrid::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void GiftGrid::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch of 120 moves the grid by 80 px; turning the wheel up lowers scroll.
    scroll = qBound(0.0, scroll - event->angleDelta().y() / 1.5, maxScroll());
    update();
}

void GiftGrid::leaveEvent(QEvent *)
{
    hover = QPointF(-1, -1);
    update();
}

} // namespace attach
