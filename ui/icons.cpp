#include "ui/icons.h"

#include "ui/drainedcache.h"
#include "ui/png.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QHash<QString, QPixmap> &cache()
{
    static DrainedCache<QHash<QString, QPixmap>> pixmaps;
    return pixmaps.items();
}

} // namespace

QPixmap iconPixmap(const QString &name, int size, const QColor &colour, double ratio)
{
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|')
                        + colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio, 'g', 6);
    auto &c = cache();
    const auto hit = c.constFind(key);
    if (hit != c.constEnd())
        return *hit;

    const int px = qMax(0, qRound(size * ratio));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (px > 0) {
        const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
        // An unknown name gives a transparent picture, without the renderer's warning.
        QSvgRenderer svg;
        if (QFile::exists(path))
            svg.load(path);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (svg.isValid()) {
            svg.render(&p, QRectF(0, 0, px, px));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(img.rect(), colour);
        }
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(ratio > 0 ? ratio : 1.0);
    c.insert(key, pm);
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

QIcon tintedIcon(const QString &name, const QColor &normal, const QColor &active)
{
    QIcon icon;
    for (int size : {16, 20, 24, 32}) {
        icon.addPixmap(iconPixmap(name, size, normal, 2), QIcon::Normal, QIcon::Off);
        icon.addPixmap(iconPixmap(name, size, active.isValid() ? active : normal, 2), QIcon::Active, QIcon::Off);
    }
    return icon;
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
    return int(cache().size());
}
