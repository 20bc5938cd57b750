#include "ui/avatar.h"

#include "core/clock.h"
#include "core/localsettings.h"
#include "core/model.h"
#include "platform/screenpresence.h"
#include "services/images.h"
#include "services/resolver.h"
#include "ui/emoji.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/straightpaint.h"
#include "ui/theme.h"

#include <QCache>
#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QWidget>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QList<QColor> &avatarColors()
{
    static const QList<QColor> colours{QColor(0xE17076), QColor(0xFAA774), QColor(0xA695E7), QColor(0x7BC862),
                                       QColor(0x6EC9CB), QColor(0x65AADD), QColor(0xEE7AAE)};
    return colours;
}

const QList<QColor> &defaultRing()
{
    static const QList<QColor> colours{QColor(0xFFD700), QColor(0xFFA500), QColor(0xFF6B6B), QColor(0xB44FFF),
                                       QColor(0x4FC3FF)};
    return colours;
}

// Where animated rings were drawn, per device, in the painter's coordinates: drawn since the
// last tick, and drawn before it and not yet taken by the widget the tick was for.
struct RingDevices
{
    QHash<QPaintDevice *, QRegion> drawn;
    QHash<QPaintDevice *, QRegion> due;
    // Drawn while no window was on the screen: due again when one is.
    QHash<QPaintDevice *, QRegion> parked;
    qint64 lastTick = -1; // monotonic
};

RingDevices &ringDevices()
{
    static RingDevices devices;
    return devices;
}

// The kept pictures' limits in kilobytes, their costs: a screen of avatars several times over at
// any scale (a 52-pixel avatar is 11 KB at 100 %, 43 KB at 200 %). Rings keep their sparkles'
// pictures too: for the sparkles of a ring's colours around 52-pixel avatars (and the smaller
// ones, which share them) about 0.35 MB at 100 %, 0.6 MB at 200 %; around a 120-pixel avatar
// 1.9 and 3 MB. The sparkles of a screen's few ring sizes and colours fit.
constexpr int ringPictureKb = 8 * 1024;
// A turning ring's map (below) is about 20 KB for a 52-pixel avatar at 100 %, 75 KB at 200 %.
constexpr int ringMapKb = 2 * 1024;
constexpr int initialsPictureKb = 6 * 1024;
constexpr int photoPictureKb = 8 * 1024;

int costKb(qint64 bytes)
{
    return int(qMax<qint64>(1, bytes / 1024));
}

// A ring picture is looked up at every frame: by a key that costs no text formatting. Sparkle
// pictures are kept beside them under an empty ring.
struct RingKey
{
    QString ring;
    qint64 box = 0;   // width and height in 1/64 px; a sparkle's colour
    qint64 shape = 0; // pen width in 1/64 px and pixel ratio in 1/1024; a sparkle's size and life
    bool operator==(const RingKey &o) const { return box == o.box && shape == o.shape && ring == o.ring; }
};

size_t qHash(const RingKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.ring, key.box, key.shape);
}

QCache<RingKey, QImage> &ringCache()
{
    static QCache<RingKey, QImage> cache(ringPictureKb);
    return cache;
}

// A ring drawn at every frame of its turn, from a map of its pixels: which pixels of its picture
// the ring covers, how much, and where on its gradient each one lies when the ring is not turned.
// A frame writes each covered pixel's colour, turned, into the picture and draws it untransformed:
// a few hundred table lookups, where turning a picture by the painter samples its whole square
// (most of it the empty middle) twice over. Pixels the ring does not cover stay transparent.
struct RingMap
{
    QImage frame;
    QList<quint32> at;      // covered pixels, as offsets into frame
    QList<quint16> place;   // on the gradient, in 1/65536 of a turn
    QList<quint8> cover;    // 0-255
    QList<QRgb> colours;    // the gradient, premultiplied, in 1024 steps of a turn

    qint64 bytes() const
    {
        return frame.sizeInBytes() + at.size() * qint64(sizeof(quint32) + sizeof(quint16) + sizeof(quint8))
               + colours.size() * qint64(sizeof(QRgb));
    }
};

QCache<RingKey, RingMap> &ringMapCache()
{
    static QCache<RingKey, RingMap> cache(ringMapKb);
    return cache;
}

QCache<QString, QPixmap> &initialsCache()
{
    static QCache<QString, QPixmap> cache(initialsPictureKb);
    return cache;
}

QCache<QString, QPixmap> &photoCache()
{
    static QCache<QString, QPixmap> cache(photoPictureKb);
    return cache;
}

bool animationsOn()
{
    static quint64 readAt = ~quint64(0);
    static bool on = true;
    if (readAt != LocalSettings::generation()) {
        on = LocalSettings::instance()->flag(QStringLiteral("animations"), true);
        readAt = LocalSettings::generation();
    }
    return on;
}

// The ring of a colour list at one size, unturned (gradient start angle 0), centred in a
// square of side box with room for the pen.
QImage ringPicture(const QString &ring, QSizeF box, double penWidth, qreal ratio)
{
    QCache<RingKey, QImage> &cache = ringCache();
    const RingKey key{ring, (qRound64(box.width() * 64) << 32) | qRound64(box.height() * 64),
                      (qRound64(penWidth * 64) << 32) | qRound64(ratio * 1024)};
    if (const QImage *hit = cache.object(key))
        return *hit;
    QImage img((box * ratio).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF logical = QSizeF(img.size()) / ratio;
        const QPointF c(logical.width() / 2, logical.height() / 2);
        QConicalGradient g(c, 0);
        const QList<QColor> stops = ringColors(ring);
        for (int i = 0; i < stops.size(); ++i)
            g.setColorAt(double(i) / double(stops.size() - 1), stops.at(i));
        p.setPen(QPen(QBrush(g), penWidth, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        const QSizeF ringSize = box - QSizeF(penWidth, penWidth);
        p.drawEllipse(QRectF(c.x() - ringSize.width() / 2, c.y() - ringSize.height() / 2, ringSize.width(),
                             ringSize.height()));
    }
    cache.insert(key, new QImage(img), costKb(img.sizeInBytes()));
    return img;
}

// The size of a ring's picture in device pixels: the ring in a square of side box with room
// for the pen, and a transparent border.
QSize ringFrameSize(QSizeF box, qreal ratio)
{
    return (box * ratio).toSize() + QSize(2, 2);
}

// The map of the ring ringPicture draws for the same arguments (the same stroke, the same
// gradient, a conical gradient starting at 3 o'clock and running counter-clockwise), with its
// centre at centre in the picture's device pixels: the picture is drawn on whole pixels, and the
// centre keeps the ring where it lies between them (in eighths of a pixel).
RingMap *ringMap(const QString &ring, QSizeF box, double penWidth, qreal ratio, QPointF centre)
{
    QCache<RingKey, RingMap> &cache = ringMapCache();
    const QSize size = ringFrameSize(box, ratio);
    const qint64 cx = qRound64(centre.x() * 8), cy = qRound64(centre.y() * 8);
    const RingKey key{ring, (qRound64(box.width() * 64) << 32) | qRound64(box.height() * 64),
                      (qRound64(penWidth * 64) << 40) | (qRound64(ratio * 1024) << 24) | ((cx & 0xfff) << 12)
                          | (cy & 0xfff)};
    if (RingMap *hit = cache.object(key))
        return hit;
    auto *map = new RingMap;
    map->frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    map->frame.setDevicePixelRatio(ratio);
    map->frame.fill(Qt::transparent);
    const QPointF c = QPointF(cx / 8.0, cy / 8.0) / ratio;
    QImage coverage(map->frame.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.setDevicePixelRatio(ratio);
    coverage.fill(Qt::transparent);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, penWidth, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        const QSizeF ringSize = box - QSizeF(penWidth, penWidth);
        p.drawEllipse(QRectF(c.x() - ringSize.width() / 2, c.y() - ringSize.height() / 2, ringSize.width(),
                             ringSize.height()));
    }
    const int stride = int(map->frame.bytesPerLine() / 4);
    for (int y = 0; y < coverage.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            const uint a = qAlpha(line[x]);
            if (a == 0)
                continue;
            // Counter-clockwise on the screen, where y grows downwards.
            const double dx = (x + 0.5) / ratio - c.x(), dy = (y + 0.5) / ratio - c.y();
            double turn = std::atan2(-dy, dx) / (2 * M_PI);
            if (turn < 0)
                turn += 1;
            map->at.append(quint32(y * stride + x));
            map->place.append(quint16(qRound(turn * 65536) & 0xffff));
            map->cover.append(quint8(a));
        }
    }
    const QList<QColor> stops = ringColors(ring);
    map->colours.resize(1024);
    for (int i = 0; i < 1024; ++i) {
        const double t = i / 1024.0 * double(stops.size() - 1);
        const int k = std::min(int(t), int(stops.size()) - 2);
        const double f = t - k;
        const QColor &a = stops.at(k), &b = stops.at(k + 1);
        const auto mix = [f](int u, int v) { return qBound(0, qRound(u + (v - u) * f), 255); };
        map->colours[i] = qPremultiply(qRgba(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                                             mix(a.alpha(), b.alpha())));
    }
    // A map larger than all the kept maps together is not kept: the caller turns the picture.
    return cache.insert(key, map, costKb(map->bytes())) ? map : nullptr;
}

// Writes the ring of map turned clockwise by degrees into its picture.
const QImage &turnedRing(RingMap &map, double degrees)
{
    const quint32 shift = quint32(qRound64(degrees / 360.0 * 65536)) & 0xffff;
    auto *pixels = reinterpret_cast<QRgb *>(map.frame.bits());
    const QRgb *colours = map.colours.constData();
    const qsizetype n = map.at.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QRgb colour = colours[((map.place.at(i) + shift) & 0xffff) >> 6];
        const uint a = map.cover.at(i);
        pixels[map.at.at(i)] = a == 255 ? colour : scaledBy(colour, a);
    }
    return map.frame;
}

// A sparkle is two translucent glow discs, a four-pointed star and a white dot, at alphas that
// follow its life. Filling those shapes antialiased at every frame costs several times drawing a
// kept picture of them, turned, scaled and faded into place. The layers do not fade linearly
// together (a picture at full life faded to half is whiter at its core than a sparkle at half
// life), so a picture is made per step of life and faded only within its step; the steps are even
// in life squared, finer near full life, where the star is nearly opaque and fading strays most.
constexpr int sparkleLifeSteps = 8;

struct SparklePicture
{
    QImage image;
    double life = 0; // what it was drawn at
    double size = 0; // its m, in logical pixels
    double half = 0; // half its side, in logical pixels
};

// The picture of a sparkle of that colour, unturned and centred, made at the life and size steps
// at or above life and m, so that it is only faded and shrunk into place (a sparkle of a giant
// avatar is enlarged from a picture of at most about a megabyte). Sizes step by half an octave.
// On ordinary screens a picture has one and a half pixels per device pixel: bilinear sampling of
// a finer picture comes closer to filling the shapes directly (a much finer one aliases); on
// dense screens it has the device's own.
SparklePicture sparklePicture(const QColor &colour, double life, double m, qreal ratio)
{
    const int lifeStep = std::clamp(int(std::ceil(life * life * sparkleLifeSteps)), 1, sparkleLifeSteps);
    const qreal samples = ratio < 1.5 ? ratio * 1.5 : ratio;
    const int sizeStep = std::clamp(int(std::ceil(2 * std::log2(m * samples))), -8, 14);
    SparklePicture picture;
    picture.life = std::sqrt(double(lifeStep) / sparkleLifeSteps);
    picture.size = std::exp2(sizeStep / 2.0) / samples;
    // The star's points reach 2 m, and sampling wants a transparent border.
    const int half = int(std::ceil(2 * picture.size * samples)) + 2;
    picture.half = half / samples;
    QCache<RingKey, QImage> &cache = ringCache();
    const RingKey key{QString(), qint64(colour.rgba()),
                      (qint64(sizeStep + 64) << 32) | (qint64(lifeStep) << 16) | qRound64(samples * 64)};
    if (const QImage *hit = cache.object(key)) {
        picture.image = *hit;
        return picture;
    }
    QImage img(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(samples);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF c(picture.half, picture.half);
        const double s = picture.size;
        QColor tint = colour;
        tint.setAlphaF(float(picture.life * 70 / 255));
        p.setBrush(tint);
        p.drawEllipse(c, s * 1.9, s * 1.9);
        tint.setAlphaF(float(picture.life * 110 / 255));
        p.setBrush(tint);
        p.drawEllipse(c, s * 1.1, s * 1.1);
        QPainterPath star;
        star.moveTo(c.x(), c.y() - 2 * s);
        star.quadTo(c, QPointF(c.x() + 2 * s, c.y()));
        star.quadTo(c, QPointF(c.x(), c.y() + 2 * s));
        star.quadTo(c, QPointF(c.x() - 2 * s, c.y()));
        star.quadTo(c, QPointF(c.x(), c.y() - 2 * s));
        tint.setAlphaF(float(picture.life));
        p.fillPath(star, tint);
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(picture.life * 230 / 255)));
        p.drawEllipse(c, s * 0.32, s * 0.32);
    }
    cache.insert(key, new QImage(img), costKb(img.sizeInBytes()));
    picture.image = img;
    return picture;
}

// An avatar-sized picture kept under key for that size and pixel ratio, drawn by draw into a
// transparent pixmap (antialiased) on first use.
QPixmap keptPicture(QCache<QString, QPixmap> &cache, const QString &key, QSizeF size, qreal ratio,
                    const std::function<void(QPainter &, const QRectF &)> &draw)
{
    const QString k = key + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x')
                      + QString::number(size.height()) + QLatin1Char('@') + QString::number(ratio, 'g', 6);
    if (const QPixmap *hit = cache.object(k))
        return *hit;
    QPixmap pm((size * ratio).toSize());
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, QRectF(QPointF(0, 0), size));
    }
    cache.insert(k, new QPixmap(pm), costKb(qint64(pm.width()) * pm.height() * 4));
    return pm;
}

// Initials avatars are the same few pictures on every repaint of a list: each is drawn once per
// colour, text, size and pixel ratio and kept (the most recently used, within their limit).
QPixmap initialsPicture(const QString &text, const QColor &colour, QSizeF size, qreal ratio)
{
    QCache<QString, QPixmap> &cache = initialsCache();
    return keptPicture(cache, text + QLatin1Char('|') + colour.name(QColor::HexArgb), size, ratio,
                       [&](QPainter &p, const QRectF &r) {
                           QPainterPath path;
                           path.addEllipse(r);
                           p.fillPath(path, colour);
                           p.setPen(Qt::white);
                           p.setFont(Theme::instance().font(int(size.height() * 0.38), 600));
                           p.drawText(r, Qt::AlignCenter, text);
                       });
}

// A photo avatar is the photo cut to a circle and scaled to the avatar's size: drawn once per
// photo, size and pixel ratio and kept, so that a repaint copies it. A changed photo is another
// image and makes its own picture; the old one ages out.
QPixmap photoPicture(const QImage &image, QSizeF size, qreal ratio)
{
    QCache<QString, QPixmap> &cache = photoCache();
    return keptPicture(cache, QString::number(image.cacheKey(), 16), size, ratio, [&](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath path;
        path.addEllipse(r);
        p.setClipPath(path);
        const int side = qMin(image.width(), image.height());
        p.drawImage(r, image, QRect((image.width() - side) / 2, (image.height() - side) / 2, side, side));
    });
}

struct NameMark {
    const char *icon;
    QColor top, bottom;
};

} // namespace

qint64 keptAvatarBytes()
{
    qint64 bytes = 0;
    for (const RingKey &key : ringCache().keys())
        bytes += ringCache().object(key)->sizeInBytes();
    for (const RingKey &key : ringMapCache().keys())
        bytes += ringMapCache().object(key)->bytes();
    for (QCache<QString, QPixmap> *cache : {&initialsCache(), &photoCache()})
        for (const QString &key : cache->keys()) {
            const QPixmap *pm = cache->object(key);
            bytes += qint64(pm->width()) * pm->height() * 4;
        }
    return bytes;
}

qint64 keptAvatarLimit()
{
    return qint64(ringPictureKb + ringMapKb + initialsPictureKb + photoPictureKb) * 1024;
}

QColor avatarColor(const QString &key)
{
    quint32 h = 0;
    for (QChar u : key)
        h = h * 31u + u.unicode();
    return avatarColors().at(int(h % 7u));
}

QString initials(const QString &name)
{
    QString out;
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (out.size() >= 2)
            break;
        for (QChar c : word) {
            if (c.isLetterOrNumber()) {
                out += c.toUpper();
                break;
            }
        }
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QList<QColor> ringColors(const QString &ring)
{
    // Asked at every frame of a turning ring: a screen shows a few colour lists, each parsed once.
    static QHash<QString, QList<QColor>> parsed;
    if (const auto it = parsed.constFind(ring); it != parsed.constEnd())
        return *it;
    QList<QColor> out;
    for (const QString &raw : ring.split(QLatin1Char(','))) {
        const QString part = raw.trimmed();
        if (part.size() != 6)
            continue;
        const QColor c(QLatin1Char('#') + part);
        if (c.isValid())
            out << c;
    }
    if (out.size() < 2)
        out = defaultRing();
    if (out.first() != out.last())
        out << out.first();
    if (parsed.size() >= 64)
        parsed.clear();
    parsed.insert(ring, out);
    return out;
}

Timer *ringTimer()
{
    // Started by the paint that draws a ring, and stopped by a tick that finds none drawn since
    // the last: a window that is hidden, minimised or unmapped paints nothing, so the clock stops
    // with it and starts again with its first paint. It repeats rather than being armed anew by
    // each frame's paint, which would take the timer out of the event loop and put it back 20
    // times a second.
    static Timer *timer = [] {
        auto *t = new Timer;
        t->setInterval(RingFrameMs);
        // Connected first, so it runs before the widgets take their devices: what they take is
        // what was drawn up to this tick; a ring drawn for no widget is forgotten a tick later.
        QObject::connect(t, &Timer::timeout, t, [t] {
            RingDevices &rings = ringDevices();
            rings.due.clear();
            if (ScreenPresence::instance()->anyExposed()) {
                rings.due = std::move(rings.drawn);
            } else {
                // A window fully covered by others is still painted when asked to (no expose
                // says otherwise): no frame is asked for until a window is on the screen again.
                for (auto it = rings.drawn.cbegin(); it != rings.drawn.cend(); ++it)
                    rings.parked[it.key()] += it.value();
            }
            rings.drawn.clear();
            rings.lastTick = Clock::instance().monotonicMs();
            if (rings.due.isEmpty())
                t->stop();
            else if (t->interval() != RingFrameMs || Clock::instance().manual())
                // The first frame came sooner, in step with the last tick; and a clock installed
                // since it started (a test's) keeps its time from now on.
                t->start(RingFrameMs);
        });
        QObject::connect(ScreenPresence::instance(), &ScreenPresence::changed, t, [t](bool exposed) {
            RingDevices &rings = ringDevices();
            if (!exposed || rings.parked.isEmpty())
                return;
            for (auto it = rings.parked.cbegin(); it != rings.parked.cend(); ++it)
                rings.drawn[it.key()] += it.value();
            rings.parked.clear();
            if (!t->isActive())
                t->start(0);
        });
        return t;
    }();
    return timer;
}

bool ringClockRunning()
{
    const qint64 lastTick = ringDevices().lastTick;
    return ringTimer()->isActive() || (lastTick >= 0 && Clock::instance().monotonicMs() - lastTick < RingFrameMs);
}

bool takeRingDevice(QPaintDevice *device)
{
    RingDevices &rings = ringDevices();
    const bool due = rings.due.remove(device);
    return rings.drawn.remove(device) || due;
}

QRegion takeRingRegion(QPaintDevice *device)
{
    RingDevices &rings = ringDevices();
    return rings.due.take(device) + rings.drawn.take(device);
}

namespace {

// Notes a ring drawn on device and starts the clock when it stands, its next frame 50 ms after
// the last one.
void noteRing(QPaintDevice *device, const QRect &area)
{
    RingDevices &rings = ringDevices();
    rings.drawn[device] += area;
    Timer *timer = ringTimer();
    if (timer->isActive())
        return;
    // A paint in answer to a tick keeps the rhythm; a ring that starts anew waits a full frame.
    const qint64 since = rings.lastTick < 0 ? 50 : Clock::instance().monotonicMs() - rings.lastTick;
    timer->start(since >= 0 && since < 50 ? int(std::max<qint64>(10, 50 - since)) : 50);
}

} // namespace

namespace {

// The width of the ring drawn around an avatar in rect.
double ringWidth(const QRectF &rect)
{
    return qMax(rect.width() / 22.0, 2.0);
}

// The ring around an avatar, turned by the time when it moves, noted for the ring clock.
void paintRing(QPainter *painter, const QRectF &rect, const QString &ring, bool animated)
{
    const double angle = animated ? double(Clock::instance().epochMs() % 4000) / 4000.0 * 360.0 : 0.0;
    const double w = ringWidth(rect);
    const double grow = w / 2 + 1;
    const QRectF ringRect = rect.adjusted(-grow, -grow, grow, grow);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QTransform &device = painter->deviceTransform();
    const QSizeF box = ringRect.size() + QSizeF(w, w);
    RingMap *map = nullptr;
    QPoint corner; // the picture's, in device pixels
    if (drawsUpright(painter, ratio)) {
        const QPointF centre = device.map(ringRect.center());
        const QSize size = ringFrameSize(box, ratio);
        corner = QPoint(int(std::floor(centre.x() - size.width() / 2.0)), int(std::floor(centre.y() - size.height() / 2.0)));
        map = ringMap(ring, box, w, ratio, centre - QPointF(corner));
    }
    if (map) {
        painter->drawImage(device.inverted().map(QPointF(corner)), turnedRing(*map, angle));
    } else {
        painter->save();
        // Bilinear sampling is enough: the picture's border is transparent, and antialiasing a
        // turned image is many times slower.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The conical gradient is costly to fill on every frame: it is drawn once, at angle 0,
        // and turned by the painter, which gives the same picture.
        const QImage picture = ringPicture(ring, box, w, ratio);
        painter->translate(ringRect.center());
        painter->rotate(angle);
        const QSizeF half = QSizeF(picture.size()) / picture.devicePixelRatio() / 2;
        painter->drawImage(QPointF(-half.width(), -half.height()), picture);
        painter->restore();
    }
    if (animated && painter->device())
        noteRing(painter->device(), painter->transform().mapRect(ringArea(rect)).toAlignedRect());
}

} // namespace

QRectF ringArea(const QRectF &rect)
{
    // What a frame changes: the ring (w + 1 beyond the avatar) and the sparkles, whose centres
    // stay within 1.2 half-widths of the avatar's centre and whose stars reach twice the largest
    // sparkle beyond that; one pixel more for antialiasing. A wider area repaints more of what
    // lies around the avatar at every frame.
    const double w = ringWidth(rect);
    const double big = qMax(4.6, rect.width() / 2 * 0.2);
    const double reach = qMax(w + 1, rect.width() * 0.1 + 2 * big + 1) + 1;
    return rect.adjusted(-reach, -reach, reach, reach);
}

RingLayers::RingLayers(const QRectF &avatar, const QString &ring, int step)
    : avatar(avatar), ring(ring)
{
    const QRectF a = ringArea(avatar);
    const int x0 = int(std::floor(a.left() / step)) * step, y0 = int(std::floor(a.top() / step)) * step;
    const int x1 = int(std::ceil(a.right() / step)) * step, y1 = int(std::ceil(a.bottom() / step)) * step;
    area = QRect(x0, y0, x1 - x0, y1 - y0);
}

QImage RingLayers::blank(qreal ratio) const
{
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

void RingLayers::settle(const QSize &view)
{
    keepOpaqueIfSolid(under, QRect(-area.topLeft(), view));
    overDrawn = paintedBounds(over).translated(area.topLeft());
}

void RingLayers::copyUnder(QPainter *painter, const QRegion &asked) const
{
    copyRectByRect(painter, area.topLeft(), under, asked & area);
}

void RingLayers::copyOver(QPainter *painter, const QRegion &asked) const
{
    copyRectByRect(painter, area.topLeft(), over, asked & overDrawn);
}

bool ringLayersCover(const QList<RingLayers> &layers, const QRegion &asked, bool opaque)
{
    QRegion left = asked;
    for (const RingLayers &l : layers) {
        if (opaque && l.under.hasAlphaChannel() && asked.intersects(l.area))
            return false;
        left -= l.area;
    }
    return !layers.isEmpty() && left.isEmpty();
}

bool paintRingFrameStraight(QWidget *widget, const QRegion &region, const std::function<void(QPainter &)> &paint)
{
    QPaintDevice *device = nullptr;
    if (!paintStraight(widget, region, [&](QPainter &p) {
            device = p.device();
            paint(p);
        }))
        return false;
    // The rings were noted on the backing store's picture, in the widget's coordinates.
    RingDevices &rings = ringDevices();
    if (auto it = rings.drawn.find(device); device && it != rings.drawn.end()) {
        const QRegion drawn = *it;
        rings.drawn.erase(it);
        rings.drawn[widget] += drawn;
    }
    return true;
}

bool ringMoves(const QString &ring)
{
    return !ring.isEmpty() && animationsOn();
}

void paintAvatarMotion(QPainter *painter, const QRectF &rect, const QString &ring)
{
    if (!ringMoves(ring))
        return;
    paintRing(painter, rect, ring, true);
    paintSparkles(painter, rect, ringColors(ring));
}

void paintAvatar(QPainter *painter, const QRectF &rect, const QString &imageUrl, const QString &name,
                 const QString &colorKey, const QString &ring)
{
    const bool animated = ringMoves(ring);
    if (!ring.isEmpty())
        paintRing(painter, rect, ring, animated);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addEllipse(rect);
    const QImage image = imageUrl.isEmpty() ? QImage() : Images::instance()->get(imageUrl);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool plain = painter->transform().type() <= QTransform::TxTranslate;
    const bool whole = rect.width() == std::floor(rect.width()) && rect.height() == std::floor(rect.height());
    const bool keep = plain && whole && rect.width() > 0 && rect.width() <= 512 && rect.height() <= 512;
    if (image.isNull()) {
        const QColor colour = avatarColor(colorKey.isEmpty() ? name : colorKey);
        if (keep) {
            painter->drawPixmap(onWholeDevicePixels(painter, rect.topLeft()),
                                initialsPicture(initials(name), colour, rect.size(), ratio));
        } else {
            painter->fillPath(path, colour);
            painter->setPen(Qt::white);
            painter->setFont(Theme::instance().font(int(rect.height() * 0.38), 600));
            painter->drawText(rect, Qt::AlignCenter, initials(name));
        }
    } else if (keep) {
        painter->drawPixmap(onWholeDevicePixels(painter, rect.topLeft()), photoPicture(image, rect.size(), ratio));
    } else {
        painter->setClipPath(path, Qt::IntersectClip);
        const int side = qMin(image.width(), image.height());
        const QRect source((image.width() - side) / 2, (image.height() - side) / 2, side, side);
        painter->drawImage(rect, image, source);
    }
    painter->restore();

    if (animated)
        paintSparkles(painter, rect, ringColors(ring));
}

void paintSparkles(QPainter *painter, const QRectF &rect, const QList<QColor> &colours)
{
    if (colours.isEmpty())
        return;
    const double t = double(Clock::instance().epochMs() % 3600000) / 1000.0;
    const double hw = rect.width() / 2;
    const QPointF c = rect.center();
    const double small = qMax(2.4, hw * 0.09), big = qMax(4.6, hw * 0.2);
    const int count = hw > 30 ? 11 : 6;
    const int n = int(colours.size());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();
    // As for the ring: bilinear sampling of a picture with a transparent border is enough.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform base = painter->transform();
    const qreal opacity = painter->opacity();
    for (int i = 0; i < count; ++i) {
        const double phase = i * 2.399 + 0.7;
        const double e = t / ((i % 5) * 0.3 + 1.6) + phase;
        const double f = std::floor(e);
        const double frac = e - f;
        const double g = std::sin(f * 12.9898 + phase * 78.233) * 43758.547;
        const double r = g - std::floor(g);
        const double s = std::sin(frac * M_PI);
        const double life = s * s;
        if (life < 0.02)
            continue;
        const QColor &colour = colours.at(((i + int(std::trunc(f))) % n + n) % n);
        const double a = f * 2.1 + phase * 1.7 + r * 1.3 + t * 0.12;
        const double dist = (r * 0.38 + 0.82) * hw;
        const QPointF p = c + QPointF(std::cos(a) * dist, std::sin(a) * dist);
        const double m = (double((i * 37) % 10) / 9.0 * (big - small) + small) * (life * 0.45 + 0.55);

        const SparklePicture picture = sparklePicture(colour, life, m, ratio);
        QTransform at = base;
        at.translate(p.x(), p.y());
        at.rotate(i * 17 + (frac * 50 - 25));
        at.scale(m / picture.size, m / picture.size);
        painter->setTransform(at);
        painter->setOpacity(opacity * life / picture.life);
        painter->drawImage(QPointF(-picture.half, -picture.half), picture.image);
    }
    painter->restore();
}

double paintBadge(QPainter *painter, QPointF rightCentre, int count, const QColor &fill)
{
    if (count < 1)
        return 0;
    const QString text = count < 1000 ? QString::number(count) : QStringLiteral("999+");
    const QFont font = Theme::instance().font(12, 600);
    const double w = qMax(labelAdvance(font, text) + 12, 20.0);
    const QRectF r(rightCentre.x() - w, rightCentre.y() - 10, w, 20);
    const auto draw = [&](QPainter *p) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(r, 10, 10);
        p->setPen(Qt::white);
        p->setFont(font);
        drawTextLine(p, r, Qt::AlignCenter, text);
        p->restore();
    };
    // Lists draw the same few badges on every repaint: from a kept picture where it looks alike.
    const QString key = QStringLiteral("badge:") + text + QLatin1Char(':') + QString::number(fill.rgba64(), 16);
    if (!drawCachedPicture(painter, r.adjusted(-1, -1, 1, 1), key, draw))
        draw(painter);
    return w;
}

namespace {

bool isCustomEmoji(const QString &emoji)
{
    return emoji.startsWith(QLatin1String("![e](")) && emoji.endsWith(QLatin1Char(')'));
}

QFont statusEmojiFont()
{
    QFont font = Theme::instance().font(13, 400);
    font.setFamilies({Theme::emojiFamily()});
    return font;
}

QList<NameMark> nameMarks(const Person &person)
{
    QList<NameMark> marks;
    if (person.isVip)
        marks.append({"check", QColor(0x7B8BFF), QColor(0x4A4FE0)});
    if (person.staffBadge == QLatin1String("admin"))
        marks.append({"shield-check", QColor(0x5AB0FF), QColor(0x1F6FE0)});
    else if (person.staffBadge == QLatin1String("moderator"))
        marks.append({"shield", QColor(0x4FD98A), QColor(0x17924F)});
    if (person.isComposer)
        marks.append({"music", QColor(0xF77BFF), QColor(0xB92BD6)});
    return marks;
}

} // namespace

double statusEmojiWidth(const QRectF &row, const QString &emoji)
{
    if (emoji.isEmpty())
        return 0;
    const double side = qMin(row.height(), 18.0);
    if (isCustomEmoji(emoji) || !emojiImage(emoji).isNull())
        return side + 4;
    return QFontMetricsF(statusEmojiFont()).horizontalAdvance(emoji) + 6;
}

double nameWidth(const QRectF &row, const Person &person)
{
    const double h = qMin(row.height(), 17.0);
    return statusEmojiWidth(row, person.statusEmoji) + double(nameMarks(person).size()) * (h + 4);
}

QString statusEmojiPicture(const QString &emoji, bool *waiting)
{
    if (waiting)
        *waiting = false;
    if (!isCustomEmoji(emoji))
        return {};
    const QString url = Resolver::instance()->sticker(emoji.mid(5, emoji.size() - 6));
    if (waiting)
        *waiting = url.isEmpty();
    return url;
}

double paintStatusEmoji(QPainter *painter, double x, const QRectF &row, const QString &emoji)
{
    if (emoji.isEmpty())
        return 0;
    const double side = qMin(row.height(), 18.0);
    const QRectF square(x + 4, row.center().y() - side / 2, side, side);
    const auto drawImage = [&](const QImage &img) {
        if (img.isNull())
            return false;
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(square, img);
        painter->restore();
        return true;
    };
    if (isCustomEmoji(emoji)) {
        // A custom emoji keeps its room while its picture is still on the way.
        drawImage(Images::instance()->get(statusEmojiPicture(emoji)));
        return side + 4;
    }
    if (drawImage(emojiImage(emoji)))
        return side + 4;
    const QFont font = statusEmojiFont();
    const double advance = QFontMetricsF(font).horizontalAdvance(emoji);
    painter->save();
    painter->setFont(font);
    painter->drawText(QRectF(x + 4, row.top(), advance + 2, row.height()), Qt::AlignLeft | Qt::AlignVCenter, emoji);
    painter->restore();
    return advance + 6;
}

double paintName(QPainter *painter, double x, const QRectF &row, const Person &person)
{
    double width = paintStatusEmoji(painter, x, row, person.statusEmoji);
    const QList<NameMark> marks = nameMarks(person);
    if (marks.isEmpty())
        return width;
    const double h = qMin(row.height(), 17.0);
    const double a = h / 24.0;
    for (const NameMark &mark : marks) {
        const QRectF square(x + width + 4, row.center().y() - h / 2, h, h);
        const QPointF c = square.center();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QRadialGradient disc(QPointF(c.x() - 3.6 * a, c.y() - 5.3 * a), 19.2 * a);
        disc.setColorAt(0, mark.top);
        disc.setColorAt(1, mark.bottom);
        painter->setBrush(disc);
        painter->drawEllipse(c, 11.5 * a, 11.5 * a);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(255, 255, 255, 89), a));
        painter->drawEllipse(c, 11 * a, 11 * a);
        painter->setPen(Qt::NoPen);
        QLinearGradient gloss(QPointF(0, c.y() - 8.6 * a), QPointF(0, c.y() - 0.2 * a));
        gloss.setColorAt(0, QColor(255, 255, 255, 115));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        painter->setBrush(gloss);
        painter->drawEllipse(QRectF(c.x() - 7.4 * a, c.y() - 8.6 * a, 14.8 * a, 8.4 * a));
        const double inset = 0.19 * h;
        paintIcon(painter, square.adjusted(inset, inset, -inset, -inset), QString::fromLatin1(mark.icon), Qt::white);
        painter->restore();
        width += h + 4;
    }
    return width;
}

QString roleCaption(const Person &person)
{
    QStringList parts;
    if (person.staffBadge == QLatin1String("admin"))
        parts << QStringLiteral("Администрация ВорнАрдис");
    else if (person.staffBadge == QLatin1String("moderator"))
        parts << QStringLiteral("Модератор ВорнАрдис");
    if (person.isComposer)
        parts << QStringLiteral("Композитор");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString timeLabel(const QDateTime &when, const QDateTime &now)
{
    if (!when.isValid())
        return {};
    const QDateTime local = when.toLocalTime();
    const QDate d = local.date();
    const QDate today = now.toLocalTime().date();
    if (d == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (d == today.addDays(-1))
        return QStringLiteral("вчера");
    if (d.daysTo(today) >= 7)
        return d.year() == today.year() ? local.toString(QStringLiteral("dd.MM")) : local.toString(QStringLiteral("dd.MM.yy"));
    static const char *const days[] = {"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
    return QString::fromUtf8(days[d.dayOfWeek() - 1]);
}

QString timeLabel(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    // Turning a time into local time asks the C library, which looks at the zone file on disk
    // every time; lists draw these labels on every repaint of a row, ring frames included. A
    // label follows from the minute it names and today's date (which the clock keeps per
    // minute), so labels are kept per minute until the day turns.
    struct Kept
    {
        qint64 day = 0;
        QHash<qint64, QString> labels;
    };
    static Kept kept;
    const auto minuteOf = [](qint64 ms) { return ms >= 0 ? ms / 60000 : (ms - 59999) / 60000; };
    const qint64 nowMs = Clock::instance().epochMs();
    if (const qint64 day = Clock::instance().today().toJulianDay(); day != kept.day) {
        kept.day = day;
        kept.labels.clear();
    }
    const qint64 key = minuteOf(when.toMSecsSinceEpoch());
    if (const auto hit = kept.labels.constFind(key); hit != kept.labels.cend())
        return *hit;
    if (kept.labels.size() >= 4096)
        kept.labels.clear();
    return *kept.labels.insert(key, timeLabel(when, QDateTime::fromMSecsSinceEpoch(nowMs)));
}
