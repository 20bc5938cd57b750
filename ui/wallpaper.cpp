/*
 * Paints chat backgrounds in two layers: a small gradient image stretched over the area, then a
 * tinted doodle tile repeated on top. The theme's look picks the light or dark colours, and both
 * layers are cached, so repaints normally reuse finished images. Scaling the doodles is the one
 * step that also runs on a worker, so its cache has a mutex; the gradient and pixmap caches have
 * none and must stay on the GUI thread.
 */
#include "ui/wallpaper.h"

#include "ui/drainedcache.h"
#include "ui/png.h"
#include "ui/theme.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QRadialGradient>
#include <QThreadPool>

namespace {

// Takes hex colours without the leading #, separated by commas. An empty text gives an empty list,
// which is how a preset says it has no gradient.
QList<QColor> colours(const char *list)
{
    QList<QColor> out;
    for (const QString &part : QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << QColor(QLatin1Char('#') + part.trimmed());
    return out;
}

WallpaperPreset preset(const char *key, const QString &title, const char *light, const char *dark)
{
    return {QString::fromLatin1(key), title, colours(light), colours(dark)};
}

// The picture and the scaled copies below are held on the heap and never freed: a preview worker
// may still be scaling when the program exits, and static destructors would free them under it.
const QImage &doodleImage()
{
    static const QImage *image = new QImage(readPng(QStringLiteral(":/doodles.png")));
    return *image;
}

// The doodle picture scaled to a tile's size, from any thread: decoding the large picture and
// scaling it smoothly takes the better part of 100 ms, which prepareWallpaperPreviews() moves off
// the GUI thread. Two threads asking at once may both scale; both get the same picture.
QImage scaledDoodles(int size)
{
    struct Scaled
    {
        QMutex mutex;
        QHash<int, QImage> bySize;
    };
    static Scaled *const cache = new Scaled;
    {
        // The lock covers the lookup alone. Scaling happens outside it, so a thread asking for a
        // ready size does not wait for another's slow work.
        QMutexLocker lock(&cache->mutex);
        const auto hit = cache->bySize.constFind(size);
        if (hit != cache->bySize.constEnd())
            return *hit;
    }
    QImage img;
    // With no picture or a size of zero or less the image stays null; that result is cached too,
    // and doodlePattern() replaces it with a transparent tile.
    if (!doodleImage().isNull() && size > 0)
        img = doodleImage()
                  .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QMutexLocker lock(&cache->mutex);
    cache->bySize.insert(size, img);
    return img;
}

// Shared by the worker and the preview painting: if the two sizes differed, the worker would fill
// an entry the previews never look up.
constexpr int previewDoodleSize = 176;

} // namespace

const QList<WallpaperPreset> &wallpaperPresets()
{
    // Order matters: paintWallpaper() falls back to the entry at index 1.
    static const QList<WallpaperPreset> presets{
        preset("NONE", QStringLiteral("Нет"), "", ""),
        preset("SUMERKI", QStringLiteral("Сумерки"), "C9D6FF,D8C7F5,AEC6FF,CDB8F0", "1E2A4A,2A2450,16304F,241E3C"),
        preset("RASSVET", QStringLiteral("Рассвет"), "FFD9C0,FFC8D8,FFE3B8,FFC6C0", "3A2420,3A1E2C,3A2A18,3A201E"),
        preset("MYATA", QStringLiteral("Мята"), "C6F0E0,D6F5C6,B8E8DC,CFF0CE", "16302A,1C3320,12302C,1E3322"),
        preset("OKEAN", QStringLiteral("Океан"), "BFE6FF,C2F0F5,A8D8FF,CDEFFF", "102C3E,12343A,0E2740,153742"),
        preset("PERSIK", QStringLiteral("Персик"), "FFE2C2,FFD1B0,FFEBD0,FFD9BE", "3A2A18,3A2214,3A2E1E,3A2618"),
        preset("LAVANDA", QStringLiteral("Лаванда"), "E6D6FF,F5D6F0,D8C6FF,F0D2F5", "2A2040,341E36,241A3C,331F3A"),
        preset("LES", QStringLiteral("Лес"), "D2EFC6,BFE6C8,E0F2CE,C6EBD2", "1A2E18,16301E,203320,183020"),
        preset("GRAFIT", QStringLiteral("Графит"), "DCE0E6,CDD3DB,E4E8ED,D2D8E0", "1E2226,23272C,1A1E22,262A30"),
    };
    return presets;
}

QImage wallpaperGradient(const WallpaperPreset &p, bool dark)
{
    static QHash<QString, QImage> cache;
    // The colours are not part of the cache key, so two presets with the same key would share one
    // gradient.
    const QString key = p.key + (dark ? QStringLiteral(".d") : QStringLiteral(".l"));
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    const QList<QColor> &list = dark ? p.dark : p.light;
    QImage img(96, 192, QImage::Format_RGB32);
    int r = 0, g = 0, b = 0;
    for (const QColor &c : list) {
        r += c.red();
        g += c.green();
        b += c.blue();
    }
    // The base fill is the average of the colours; the light SUMERKI reds 201, 216, 174 and 205
    // give 199. The minimum of 1 avoids dividing by zero on an empty list.
    const int n = qMax(int(list.size()), 1);
    img.fill(QColor(r / n, g / n, b / n));
    static const QPointF glows[4] = {{0.22, 0.18}, {0.82, 0.12}, {0.14, 0.84}, {0.86, 0.92}};
    QPainter painter(&img);
    for (int i = 0; i < qMin(4, int(list.size())); ++i) {
        QRadialGradient grad(QPointF(glows[i].x() * 96, glows[i].y() * 192), 138.24);
        // Each glow fades to its own colour at zero alpha; fading to transparent black would
        // darken its rim.
        QColor clear = list.at(i);
        clear.setAlpha(0);
        grad.setColorAt(0, list.at(i));
        grad.setColorAt(1, clear);
        painter.fillRect(img.rect(), grad);
    }
    painter.end();
    cache.insert(key, img);
    return img;
}

QPixmap doodlePattern(int size, bool dark)
{
    static DrainedCache<QHash<QString, QPixmap>> pixmaps;
    QHash<QString, QPixmap> &cache = pixmaps.items();
    const QString key = QString::number(size) + (dark ? QLatin1Char('d') : QLatin1Char('l'));
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return *hit;
    // The image shares its pixels with the cached copy until the painter opens on it; it then
    // detaches, so the tint never reaches the shared cache.
    QImage img = scaledDoodles(size);
    if (img.isNull()) {
        img = QImage(qMax(size, 1), qMax(size, 1), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
    }
    QPainter p(&img);
    // SourceIn keeps the doodles' shape and replaces their colour: a fully opaque pixel ends up
    // white at alpha 26 in the dark look, or black at 34 in the light one, and empty pixels stay
    // empty.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 34));
    p.end();
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(1);
    cache.insert(key, pm);
    return pm;
}

void paintWallpaper(QPainter *painter, const QRectF &rect, const QString &key, int doodleSize)
{
    const QList<WallpaperPreset> &presets = wallpaperPresets();
    // An unknown key gets this preset rather than a plain background.
    const WallpaperPreset *chosen = &presets.at(1);
    for (const WallpaperPreset &p : presets) {
        if (p.key == key) {
            chosen = &p;
            break;
        }
    }
    const Theme &t = Theme::instance();
    const bool dark = t.dark;
    // A preset with fewer than four colours for the current look, such as NONE, is painted as the
    // theme's flat chat colour, without doodles.
    if ((dark ? chosen->dark : chosen->light).size() < 4) {
        painter->fillRect(rect, t.chatBackground);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(rect, wallpaperGradient(*chosen, dark));
    // Ties the tiling to the area's corner; otherwise the pattern would start at the painter's
    // origin and shift with the area's position.
    painter->setBrushOrigin(rect.topLeft());
    painter->fillRect(rect, QBrush(doodlePattern(doodleSize, dark)));
    painter->restore();
}

void paintChatWallpaper(QPainter *painter, const QRectF &rect, const QString &key)
{
    paintWallpaper(painter, rect, key, 440);
}

void paintWallpaperPreview(QPainter *painter, const QRectF &rect, const QString &key)
{
    paintWallpaper(painter, rect, key, previewDoodleSize);
}

void prepareWallpaperPreviews()
{
    // The returned image is dropped, as filling the cache is the point. Only the QImage is made
    // here, since pixmaps belong to the GUI thread; doodlePattern() tints it later. A preview
    // painted before the worker finishes scales the picture itself.
    QThreadPool::globalInstance()->start([] { scaledDoodles(previewDoodleSize); });
}
