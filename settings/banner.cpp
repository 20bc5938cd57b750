/*
 * Paints the shown photo, or a coloured placeholder with initials, under shades, progress bars,
 * text and two round buttons, and turns clicks into either a step of index or a call to one of the
 * owner's callbacks. Painting, stepping and the context menu work from the same photos and index,
 * and the rectangles that draw the buttons also decide what a click hits. The fields are public
 * and have no setters, so assigning photos, extra or bottomInset repaints nothing by itself; the
 * owner has to call update() afterwards.
 */
#include "settings/banner.h"

#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

Banner::Banner(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
    // not keep the tooltip up to date.
    setMouseTracking(true);
    // A paint that found no image draws the placeholder; this signal brings the next paint, which
    // asks Images again.
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Store::instance(), &Store::meChanged, this, qOverload<>(&QWidget::update));
}

Banner::~Banner() = default;

// Clamps index instead of trusting it, as the owner may replace photos with a shorter list: index
// 5 with three photos gives the last one, 2. With no photos it falls back to the avatar.
QString Banner::shownUrl() const
{
    if (photos.isEmpty())
        return Store::instance()->me.avatarUrl;
    return photos.at(qBound(0, index, int(photos.size()) - 1));
}

void Banner::paintEvent(QPaintEvent *)
{
    const Person &me = Store::instance()->me;
    const double W = width(), H = height();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Only the top corners are rounded, by 16 px; the bottom edge stays square.
    QPainterPath clip;
    clip.moveTo(0, H);
    clip.lineTo(0, 16);
    clip.quadTo(0, 0, 16, 0);
    clip.lineTo(W - 16, 0);
    clip.quadTo(W, 0, W, 16);
    clip.lineTo(W, H);
    clip.closeSubpath();
    p.setClipPath(clip);

    const QImage image = Images::instance()->get(shownUrl());
    if (image.isNull()) {
        p.fillRect(rect(), avatarColor(me.id));
        p.setPen(QColor(255, 255, 255, 220));
        p.setFont(Theme::instance().font(72, 600));
        p.drawText(QRectF(rect()).translated(0, -30), Qt::AlignCenter, initials(me.displayName));
    } else {
        // Picks the part of the image that covers the widget without distortion, in image pixels.
        // The spare width is cut equally on both sides, the spare height one third above and two
        // thirds below. An 800x1600 image in a 400x400 widget scales to 400x800, so the source
        // starts at y = 400 / 3 * 2, about 267, and is 800x800.
        const QSizeF s = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        const double iw = image.width(), ih = image.height();
        const QRectF source((s.width() - W) * 0.5 * iw / s.width(), (s.height() - H) / 3 * ih / s.height(),
                            W * iw / s.width(), H * ih / s.height());
        p.drawImage(QRectF(rect()), image, source);
    }
    QLinearGradient shade(0, 0.45 * H, 0, H);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 200));
    p.fillRect(rect(), shade);
    QLinearGradient top(0, 0, 0, 70);
    top.setColorAt(0, QColor(0, 0, 0, 90));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, W, 70), top);
    p.setClipping(false);

    const int n = int(photos.size());
    if (n > 1) {
        // Equal bars with 12 px margins and 4 px gaps: at width 420 with four photos each is (420
        // - 24 - 12) / 4 = 96 wide, and the last ends at 408.
        const double v = (W - 24 - (n - 1) * 4) / n;
        p.setPen(Qt::NoPen);
        for (int i = 0; i < n; ++i) {
            p.setBrush(QColor(255, 255, 255, i == index ? 235 : 90));
            p.drawRoundedRect(QRectF(12 + i * (v + 4), 8, v, 3), 1.5, 1.5);
        }
    }

    const QFont nameFont = Theme::instance().font(22, 700);
    const QString name = me.displayName.isEmpty() ? QStringLiteral("Без имени") : me.displayName;
    p.setFont(nameFont);
    // A dark copy one pixel right and down goes first, so the white name stays readable on bright
    // photos.
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(QRectF(21, H - bottomInset - 75, W - 40, 32), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setPen(Qt::white);
    const QRectF band(20, H - bottomInset - 76, W - 40, 32);
    p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, name);
    paintName(&p, 20 + QFontMetricsF(nameFont).horizontalAdvance(name), band, me);

    QStringList parts;
    if (!me.username.isEmpty())
        parts << QLatin1Char('@') + me.username;
    if (!extra.isEmpty())
        parts << extra;
    p.setPen(QColor(255, 255, 255, 205));
    p.setFont(Theme::instance().font(14, 400));
    p.drawText(QRectF(20, H - bottomInset - 44, W - 40, 22), Qt::AlignLeft | Qt::AlignVCenter,
               parts.join(QStringLiteral("  ·  ")));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(addRect());
    p.drawEllipse(closeRect());
    paintIcon(&p, QRectF(addRect()).adjusted(8, 8, -8, -8), QStringLiteral("add-photo"), Qt::white);
    paintIcon(&p, QRectF(closeRect()).adjusted(8, 8, -8, -8), QStringLiteral("close"), Qt::white);
}

void Banner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // The buttons are tested before the side zones because they overlap the right one: at width
    // 420 that zone starts past 294 and the add button at 328.
    if (closeRect().contains(at)) {
        if (onClose)
            onClose();
        return;
    }
    if (addRect().contains(at)) {
        if (onAdd)
            onAdd();
        return;
    }
    const int n = int(photos.size());
    if (n > 1 && at.x() < 0.3 * width()) {
        // Adding n keeps the left operand from going negative, since -1 % 3 is -1 in C++; from 0
        // of three photos this gives 2.
        index = (index - 1 + n) % n;
        update();
        return;
    }
    if (n > 1 && at.x() > 0.7 * width()) {
        index = (index + 1) % n;
        update();
        return;
    }
    if (onOpen)
        onOpen(index);
}

void Banner::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    QString tip;
    if (addRect().contains(at))
        tip = QStringLiteral("Сменить снимок");
    else if (closeRect().contains(at))
        tip = QStringLiteral("Закрыть");
    else if (photos.size() >= 2)
        tip = QStringLiteral("Края — листать снимки, правая кнопка — что с ним сделать");
    if (tip != toolTip())
        setToolTip(tip);
}

// Repeats the conditions of contextMenuEvent by hand, so an entry changed in one must be changed
// in the other.
QStringList Banner::menuTexts() const
{
    if (photos.isEmpty())
        return {};
    QStringList texts;
    if (index > 0 && onMakePrimary)
        texts << QStringLiteral("Сделать основным");
    texts << QStringLiteral("Новый снимок…");
    if (onRemove)
        texts << QStringLiteral("Удалить снимок");
    return texts;
}

void Banner::contextMenuEvent(QContextMenuEvent *event)
{
    if (photos.isEmpty())
        return;
    // The url is fixed when the menu opens, so the chosen action applies to that photo even if
    // index or photos change meanwhile.
    const QString url = index >= 0 && index < photos.size() ? photos.at(index) : QString();
    const Theme &t = Theme::instance();
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu has to live on the heap and delete itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (index > 0 && onMakePrimary)
        menu->addAction(tintedIcon(QStringLiteral("check"), t.subtext), QStringLiteral("Сделать основным"), this,
                       [this, url] {
                           if (onMakePrimary)
                               onMakePrimary(url);
                       });
    menu->addAction(tintedIcon(QStringLiteral("add-photo"), t.subtext), QStringLiteral("Новый снимок…"), this, [this] {
        if (onAdd)
            onAdd();
    });
    if (onRemove)
        menu->addAction(tintedIcon(QStringLiteral("delete"), t.danger), QStringLiteral("Удалить снимок"), this,
                       [this, url] {
                           if (onRemove)
                               onRemove(url);
                       });
    menu->popup(event->globalPos());
}
