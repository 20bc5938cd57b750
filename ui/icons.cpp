#include "ui/icons.h"

#include "ui/drainedcache.h"
#include "ui/png.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>

#include <utility>

namespace {

// Tinted icons by name, size, colour and pixel ratio, with the bytes they hold: forgotten all at
// once past 4 MiB (hundreds of icons at any scale).
using Pixmaps = Kept<QPixmap>;

constexpr qint64 iconBudget = 4 * 1024 * 1024;

Pixmaps &cache()
{
    static DrainedCache<Pixmaps> pixmaps;
    return pixmaps.items();
}

} // namespace

QPixmap iconPixmap(const QString &name, int size, const QColor &colour, double ratio)
{
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|')
                        + colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio, 'g', 6);
    Pixmaps &kept = cache();
    const auto hit = kept.items.constFind(key);
    if (hit != kept.items.constEnd())
        return *hit;

    const int px = qMax(0, qRound(size * ratio));
    // An unknown name gives a transparent picture, without the reader's warning. Read through Qt's
    // image plugin, so the SVG engine loads with the first icon drawn, not at every start before
    // the first window.
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    QImage img;
    if (px > 0 && QFile::exists(path)) {
        QImageReader reader(path, "svg");
        reader.setScaledSize(QSize(px, px));
        img = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!img.isNull()) {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), colour);
    } else {
        img = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(ratio > 0 ? ratio : 1.0);
    kept.reserve(img.sizeInBytes() + key.size() * 2, iconBudget);
    kept.items.insert(key, pm);
    return pm;
}

void paintIcon(QPainter *painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    const int side = qRound(qMin(rect.width(), rect.height()));
    if (side <= 0)
        return;
    double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    ratio = qMax(ratio, 2.0);
    const QPixmap pm = iconPixmap(name, side, colour, ratio);
    painter->drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), pm);
}

namespace {

// Draws a tinted icon at the size asked for when it is asked for: a button shows one size, so
// rendering a set of them up front would be spent on pictures nobody sees.
class TintedIconEngine : public QIconEngine
{
public:
    TintedIconEngine(const QString &name, const QColor &normal, const QColor &active)
        : name(name)
        , normal(normal)
        , active(active.isValid() ? active : normal)
    {
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize side = actualSize(size, mode, state);
        if (side.isEmpty())
            return {};
        const QPixmap pm = iconPixmap(name, side.width(), colourFor(mode), 1);
        if (mode != QIcon::Disabled)
            return pm;
        // The style's greyed look, made once per size and palette: a disabled button repaints too.
        const QPalette palette = QApplication::palette();
        const auto key = std::make_pair(side.width(), palette.cacheKey());
        auto hit = disabled.constFind(key);
        if (hit == disabled.constEnd()) {
            QStyleOption option;
            option.palette = palette;
            hit = disabled.insert(key, QApplication::style()->generatedIconPixmap(QIcon::Disabled, pm, &option));
        }
        return *hit;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize device = (QSizeF(rect.size()) * ratio).toSize();
        QPixmap pm = pixmap(device, mode, state);
        pm.setDevicePixelRatio(ratio);
        const QSizeF shown = QSizeF(pm.size()) / ratio;
        const QPointF centre = QRectF(rect).center();
        painter->drawPixmap(QPointF(centre.x() - shown.width() / 2.0, centre.y() - shown.height() / 2.0), pm);
    }

    QIconEngine *clone() const override { return new TintedIconEngine(name, normal, active); }
    QString key() const override { return QStringLiteral("VornTinted"); }

private:
    QColor colourFor(QIcon::Mode mode) const { return mode == QIcon::Active ? active : normal; }

    QString name;
    QColor normal;
    QColor active;
    QHash<std::pair<int, qint64>, QPixmap> disabled;
};

} // namespace

QIcon tintedIcon(const QString &name, const QColor &normal, const QColor &active)
{
    return QIcon(new TintedIconEngine(name, normal, active));
}

QIcon appIcon()
{
    // Read once: the window and the tray both show it. Only the small sizes: the window manager
    // is sent every size the icon holds.
    static DrainedCache<QList<QIcon>> icon;
    QList<QIcon> &held = icon.items();
    if (held.isEmpty()) {
        QIcon made;
        const QDir sizes(QStringLiteral(":/appicon"));
        for (const QString &name : sizes.entryList(QDir::Files))
            made.addPixmap(QPixmap::fromImage(readPng(sizes.filePath(name))));
        held.append(made);
    }
    return held.constFirst();
}

int iconCacheSize()
{
    return int(cache().items.size());
}
