#include "ui/paintcache.h"

#include "ui/drainedcache.h"

#include <QCache>
#include <QFontMetricsF>
#include <QFont>
#include <QHash>
#include <QList>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

#include <memory>

#include <algorithm>
#include <cmath>

namespace {

// Kilobytes of pictures kept: the rows of a few screens.
constexpr int pictureBudgetKb = 12 * 1024;
// Bytes of measured labels, cut labels and laid-out texts kept (their keys included).
constexpr qsizetype labelBudget = 512 * 1024;
constexpr qsizetype cutBudget = 512 * 1024;
constexpr qsizetype textBudget = 8 * 1024 * 1024;
// What a hash node and its key cost besides the key's characters.
constexpr qsizetype entryOverhead = 64;

QCache<QString, QImage> &pictures()
{
    static DrainedCache<QCache<QString, QImage>> cache;
    QCache<QString, QImage> &c = cache.items();
    if (c.maxCost() != pictureBudgetKb)
        c.setMaxCost(pictureBudgetKb);
    return c;
}

qsizetype keyBytes(const QString &key)
{
    return key.size() * qsizetype(sizeof(QChar)) + entryOverhead;
}

// The value kept under key, made and kept on first use: a few screens of labels.
template<class T, class Make, class Size>
T remembered(Kept<T> &kept, const QString &key, qsizetype limit, const Make &make, const Size &size)
{
    const auto it = kept.items.constFind(key);
    if (it != kept.items.constEnd())
        return *it;
    const T value = make();
    kept.reserve(keyBytes(key) + size(value), limit);
    kept.items.insert(key, value);
    return value;
}

DrainedCache<Kept<double>> &labels()
{
    static DrainedCache<Kept<double>> cache;
    return cache;
}

DrainedCache<Kept<QString>> &cuts()
{
    static DrainedCache<Kept<QString>> cache;
    return cache;
}

} // namespace

int wholeStep(double ratio)
{
    for (int step = 1; step <= 8; ++step)
        if (std::abs(step * ratio - std::round(step * ratio)) < 1e-9)
            return step;
    return 0;
}

QRgb scaledBy(QRgb premultiplied, uint alpha)
{
    quint32 rb = (premultiplied & 0xff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 ag = ((premultiplied >> 8) & 0xff00ff) * alpha;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return ag | rb;
}

QRect paintedBounds(const QImage &image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        while (x < image.width() && line[x] == 0)
            ++x;
        if (x == image.width())
            continue;
        int last = image.width() - 1;
        while (line[last] == 0)
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return QRect();
    const qreal ratio = image.devicePixelRatio();
    const int x0 = int(std::floor(left / ratio)), y0 = int(std::floor(top / ratio));
    const int x1 = int(std::ceil((right + 1) / ratio)), y1 = int(std::ceil((bottom + 1) / ratio));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void keepOpaqueIfSolid(QImage &layer, const QRect &shown)
{
    if (layer.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    // The device pixels that any part of shown touches.
    const qreal ratio = layer.devicePixelRatio();
    const QRect pixels = QRect(QPoint(int(std::floor(shown.left() * ratio)), int(std::floor(shown.top() * ratio))),
                               QPoint(int(std::ceil((shown.right() + 1) * ratio)) - 1,
                                      int(std::ceil((shown.bottom() + 1) * ratio)) - 1))
                         & layer.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qAlpha(line[x]) != 255)
                return;
    }
    for (int y = 0; y < layer.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x)
            if (!pixels.contains(x, y))
                line[x] = 0xff000000;
    }
    // Premultiplied and fully opaque, the pixels are already those of the opaque format.
    layer.reinterpretAsFormat(QImage::Format_RGB32);
}

namespace {

// The pixels of image within pixels, as an image of their own that shares them.
QImage pieceOf(const QImage &image, const QRect &pixels)
{
    QImage piece(image.constBits() + qsizetype(pixels.y()) * image.bytesPerLine() + qsizetype(pixels.x()) * 4,
                 pixels.width(), pixels.height(), image.bytesPerLine(), image.format());
    piece.setDevicePixelRatio(image.devicePixelRatio());
    return piece;
}

} // namespace

void strokeCircle(QPainter *painter, QPointF centre, double radius, double width, const QColor &colour)
{
    // In device pixels: a pixel at distance d from the centre lies inside a circle of radius r by
    // about r - d + 1/2, within 0 and 1; inside the outline by its outer circle less its inner one.
    const QTransform &device = painter->deviceTransform();
    const qreal ratio = device.m11();
    const QPointF c = device.map(centre);
    const double outer = (radius + width / 2) * ratio;
    const double inner = (radius - width / 2) * ratio;
    // Worked out here only where it pays: upright, and a picture of a size an animation has.
    constexpr double largest = 512;
    if (device.type() > QTransform::TxScale || ratio <= 0 || device.m22() != ratio || width <= 0 || radius < 0
        || !(outer < largest)) {
        painter->save();
        painter->setPen(QPen(colour, width));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(centre, radius, radius);
        painter->restore();
        return;
    }
    const QPoint corner(int(std::floor(c.x() - outer - 1)), int(std::floor(c.y() - outer - 1)));
    const int side = int(std::ceil(c.x() + outer + 1)) - corner.x() + 1;
    const int tall = int(std::ceil(c.y() + outer + 1)) - corner.y() + 1;
    static QImage picture;
    if (picture.width() < side || picture.height() < tall)
        picture = QImage(qMax(side, picture.width()), qMax(tall, picture.height()), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    const QRgb solid = qPremultiply(colour.rgba());
    for (int y = 0; y < tall; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const double dy = corner.y() + y + 0.5 - c.y();
        for (int x = 0; x < side; ++x) {
            const double dx = corner.x() + x + 0.5 - c.x();
            const double d = std::sqrt(dx * dx + dy * dy);
            const double cover = std::clamp(outer - d + 0.5, 0.0, 1.0) - std::clamp(inner - d + 0.5, 0.0, 1.0);
            const int a = int(cover * 255 + 0.5);
            line[x] = a <= 0 ? 0 : scaledBy(solid, uint(a));
        }
    }
    painter->drawImage(device.inverted().map(QPointF(corner)), pieceOf(picture, QRect(0, 0, side, tall)));
}

bool drawsUpright(const QPainter *painter, qreal ratio)
{
    const QTransform &device = painter->deviceTransform();
    return painter->worldTransform().type() <= QTransform::TxTranslate && device.type() <= QTransform::TxScale
           && device.m11() == ratio && device.m22() == ratio;
}

void copyRectByRect(QPainter *painter, const QPointF &at, const QImage &image, const QRegion &region)
{
    const QRectF target(at, image.deviceIndependentSize());
    // On whole device pixels, each rectangle is a piece of the image's own pixels drawn as it
    // stands: no clip to set and take off again, and no blending of what lies outside it.
    const QTransform &device = painter->deviceTransform();
    const qreal ratio = image.devicePixelRatio();
    const QPointF corner = device.map(at);
    const bool whole = image.depth() == 32 && drawsUpright(painter, ratio) && ratio == std::round(ratio)
                       && corner == QPointF(qRound(corner.x()), qRound(corner.y())) && at == QPointF(qRound(at.x()), qRound(at.y()));
    bool clipped = false;
    for (const QRect &r : region) {
        if (!target.intersects(r))
            continue;
        if (whole) {
            const int step = int(ratio);
            const QRect logical = r.translated(-at.toPoint());
            const QRect pixels = QRect(logical.topLeft() * step, logical.size() * step) & image.rect();
            if (pixels.isEmpty())
                continue;
            painter->drawImage(at + QPointF(pixels.topLeft()) / ratio, pieceOf(image, pixels));
            continue;
        }
        painter->setClipRect(r);
        painter->drawImage(at, image);
        clipped = true;
    }
    if (clipped)
        painter->setClipping(false);
}

QPointF onWholeDevicePixels(const QPainter *painter, QPointF at)
{
    const QTransform &device = painter->deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0)
        return at;
    const QPointF on = device.map(at);
    return device.inverted().map(QPointF(std::floor(on.x() + 0.5), std::floor(on.y() + 0.5)));
}

bool drawCachedPicture(QPainter *painter, const QRectF &area, const QString &key,
                       const std::function<void(QPainter *)> &render, bool onOpaque)
{
    QPaintDevice *device = painter->device();
    QPaintEngine *engine = painter->paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster || area.isEmpty()
        || device->devicePixelRatioF() != 1.0)
        return false;
    if (!onOpaque) {
        const bool alpha = (device->devType() == QInternal::Image && static_cast<QImage *>(device)->hasAlphaChannel())
            || (device->devType() == QInternal::Pixmap && static_cast<QPixmap *>(device)->hasAlphaChannel());
        if (!alpha)
            return false;
    }
    const QTransform &world = painter->deviceTransform();
    if (world.type() > QTransform::TxTranslate || world.dx() != std::floor(world.dx())
        || world.dy() != std::floor(world.dy()))
        return false;
    if (painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPen pen = painter->pen();
    if (pen.brush().style() != Qt::SolidPattern || !pen.brush().transform().isIdentity())
        return false;

    // Where area lies on the device: a whole-pixel corner and the fraction beyond it, counted in
    // 1/64 pixel (the glyph positions' own unit).
    const QPointF corner = area.topLeft() + QPointF(world.dx(), world.dy());
    const QPoint whole(int(std::floor(corner.x())), int(std::floor(corner.y())));
    const int fx = qRound((corner.x() - whole.x()) * 64);
    const int fy = qRound((corner.y() - whole.y()) * 64);
    const QSize size(qCeil(area.width() + fx / 64.0), qCeil(area.height() + fy / 64.0));
    if (size.width() > 2048 || size.height() > 512)
        return false;

    QString name;
    name.reserve(key.size() + 64);
    name += key;
    name += QChar(0x1F);
    name += fontKey(painter->font());
    name += QChar(0x1F);
    putKey(name, qint64(pen.color().rgba64()));
    putKey(name, qRound64(pen.widthF() * 64));
    putKey(name, qint64(painter->renderHints()));
    putKey(name, (qint64(size.width()) << 32) | size.height());
    putKey(name, (qint64(fx) << 32) | fy);
    putKey(name, (qRound64(area.width() * 64) << 32) | qRound64(area.height() * 64));

    QCache<QString, QImage> &cache = pictures();
    const QImage *picture = cache.object(name);
    if (!picture) {
        auto *made = new QImage(size, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter p(made);
            p.setRenderHints(painter->renderHints());
            p.setFont(painter->font());
            p.setPen(pen);
            p.setBrush(painter->brush());
            p.setLayoutDirection(painter->layoutDirection());
            // Painter coordinates of the caller map onto the picture as they map onto the device.
            p.translate(QPointF(world.dx() - whole.x(), world.dy() - whole.y()));
            render(&p);
        }
        picture = made;
        if (!cache.insert(name, made, qMax(1, int(made->sizeInBytes() / 1024))))
            picture = nullptr; // too large to keep; draw directly
        if (!picture)
            return false;
    }
    painter->drawImage(QPointF(whole.x() - world.dx(), whole.y() - world.dy()), *picture);
    return true;
}

void putKey(QString &key, qint64 value)
{
    for (int i = 0; i < 4; ++i, value >>= 16)
        key += QChar(char16_t(value & 0xFFFF));
}

void clearCachedPictures()
{
    pictures().clear();
}


double labelAdvance(const QFont &font, const QString &text)
{
    QString key = fontKey(font);
    key += QChar(0x1F);
    key += text;
    return remembered(labels().items(), key, labelBudget, [&] { return QFontMetricsF(font).horizontalAdvance(text); },
                      [](double) { return qsizetype(sizeof(double)); });
}

namespace {

// A text laid out as drawText lays it out: lines at whole-pixel tops, one after another with the
// font's leading between them, at most wrapWidth wide (or unwrapped when wrapWidth < 0).
struct KeptText
{
    std::shared_ptr<QTextLayout> layout;
    QList<double> bottoms; // where each line ends, from the top of the first
    double width = 0;
};

bool plainText(const QString &text)
{
    bool plain = !text.isEmpty();
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        plain = u != u'\n' && u != u'\r' && u != u'\t' && u != 0x9c && u != 0x2028 && u != 0x2029;
    }
    return plain;
}

// What a laid-out text holds: its glyphs (index, advance, offset, attributes and the clusters
// of each character) and its lines, roughly as Qt keeps them.
qsizetype layoutBytes(const QString &text, qsizetype lines)
{
    return text.size() * 48 + lines * 64 + 512;
}

DrainedCache<Kept<KeptText>> &texts()
{
    static DrainedCache<Kept<KeptText>> cache;
    return cache;
}

// The kept layout of a plain text, or null where it cannot be laid out here.
const KeptText *keptText(const QFont &font, Qt::LayoutDirection direction, const QString &text, double wrapWidth)
{
    const QHash<QString, KeptText> &known = texts().items().items;
    QString key = fontKey(font);
    key += QChar(direction == Qt::LeftToRight ? 0x1E : 0x1F);
    if (wrapWidth >= 0) {
        const qint64 w = qRound64(wrapWidth * 64);
        key += QChar(char16_t(w & 0xFFFF));
        key += QChar(char16_t((w >> 16) & 0xFFFF));
    }
    key += QChar(0x1D);
    key += text;
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return &*it;
    KeptText kept;
    kept.layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    kept.layout->setTextOption(option);
    kept.layout->setCacheEnabled(true);
    const double leading = QFontMetricsF(font).leading();
    double height = -leading;
    kept.layout->beginLayout();
    for (;;) {
        QTextLine line = kept.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(wrapWidth >= 0 ? qMax(0.0, wrapWidth) : 0x01000000);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        // A line's own height is its ascent and descent, not their sum rounded up.
        height += line.ascent() + line.descent();
        kept.bottoms.append(height);
        kept.width = qMax(kept.width, line.naturalTextWidth());
    }
    kept.layout->endLayout();
    if (kept.bottoms.isEmpty() || (wrapWidth < 0 && kept.bottoms.size() > 1))
        return nullptr;
    // A few screens of texts; forgotten all at once when full.
    Kept<KeptText> &all = texts().items();
    all.reserve(keyBytes(key) + layoutBytes(text, kept.bottoms.size()), textBudget);
    return &*all.items.insert(key, kept);
}

} // namespace

void drawTextLine(QPainter *painter, const QRectF &rect, int flags, const QString &text)
{
    constexpr int handled = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter
        | Qt::AlignBottom | Qt::AlignAbsolute | Qt::TextWordWrap;
    const Qt::LayoutDirection direction = painter->layoutDirection();
    const bool wrap = flags & Qt::TextWordWrap;
    // A wrapped line's place on the right also counts spaces this does not measure.
    const KeptText *kept = (flags & ~handled) == 0 && direction != Qt::RightToLeft
            && painter->pen().style() != Qt::NoPen && !(wrap && (flags & Qt::AlignRight)) && plainText(text)
        ? keptText(painter->font(), direction, text, wrap ? rect.width() : -1)
        : nullptr;
    if (!kept) {
        painter->drawText(rect, flags, text);
        return;
    }
    // drawText lays out lines until they fill the rectangle, then stops.
    qsizetype count = 0;
    double height = 0;
    while (count < kept->bottoms.size()) {
        height = kept->bottoms.at(count++);
        if (height >= rect.height())
            break;
    }
    const double yoff = flags & Qt::AlignBottom ? rect.height() - height
        : flags & Qt::AlignVCenter               ? (rect.height() - height) / 2
                                                 : 0;
    const QRectF bounds(rect.x() + (flags & Qt::AlignRight ? rect.width() - kept->width
                                    : flags & Qt::AlignHCenter ? (rect.width() - kept->width) / 2 : 0),
                        rect.y() + yoff, kept->width, height);
    const bool clip = !rect.contains(bounds);
    if (clip) {
        painter->save();
        painter->setClipRect(rect, Qt::IntersectClip);
    }
    for (qsizetype i = 0; i < count; ++i) {
        const QTextLine line = kept->layout->lineAt(int(i));
        double xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = rect.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            xoff = (rect.width() - line.horizontalAdvance()) / 2;
        line.draw(painter, QPointF(rect.x() + xoff, rect.y() + yoff));
    }
    if (clip)
        painter->restore();
}

double wrappedTextHeight(const QFont &font, double width, const QString &text)
{
    const KeptText *kept = plainText(text) ? keptText(font, Qt::LeftToRight, text, width) : nullptr;
    if (!kept)
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
    return kept->bottoms.constLast();
}

QString elidedLabel(const QFont &font, const QString &text, double width, Qt::TextElideMode mode)
{
    // elidedText compares in 1/64 pixel: a text within that of the width goes the long way.
    if (labelAdvance(font, text) <= width - 1.0 / 64)
        return text;
    // A text too wide is cut once per font, width and mode.
    QString key = fontKey(font);
    const qint64 w = qRound64(width * 64);
    key += QChar(char16_t(mode));
    key += QChar(char16_t(w & 0xFFFF));
    key += QChar(char16_t((w >> 16) & 0xFFFF));
    key += QChar(0x1F);
    key += text;
    return remembered(cuts().items(), key, cutBudget, [&] { return QFontMetricsF(font).elidedText(text, mode, width); },
                      [](const QString &cut) { return keyBytes(cut); });
}

QString fontKey(const QFont &font)
{
    // The last few fonts asked for; a list row asks for the same three or four.
    struct Entry
    {
        QFont font;
        QString key;
    };
    static DrainedCache<QList<Entry>> cache;
    QList<Entry> &recent = cache.items();
    for (const Entry &e : std::as_const(recent)) {
        if (e.font == font && e.font.resolveMask() == font.resolveMask())
            return e.key;
    }
    if (recent.size() >= 8)
        recent.removeFirst();
    recent.append({font, font.key()});
    return recent.constLast().key;
}

PaintCacheUse paintCacheUse()
{
    PaintCacheUse use;
    use.pictureBytes = qint64(pictures().totalCost()) * 1024;
    use.pictureLimit = qint64(pictureBudgetKb) * 1024;
    use.textBytes = texts().items().bytes + labels().items().bytes + cuts().items().bytes;
    use.textLimit = textBudget + labelBudget + cutBudget;
    return use;
}
