// Our own artwork: the doodle tile behind chats, the application icon and the two logos.

#include "generators.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cmath>
#include <random>

namespace {

constexpr int tile = 1600;

// The mark: a rounded square in the accent gradient holding a white speech bubble with a
// swept "V" cut out of it.
void paintMark(QPainter &p, const QRectF &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x6C78F6));
    g.setColorAt(1, QColor(0x8E59E6));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const qreal s = r.width();
    p.drawRoundedRect(r, s * 0.24, s * 0.24);

    QPainterPath bubble;
    const QRectF body(r.left() + s * 0.18, r.top() + s * 0.2, s * 0.64, s * 0.5);
    bubble.addRoundedRect(body, s * 0.16, s * 0.16);
    QPainterPath tail;
    tail.moveTo(body.left() + s * 0.12, body.bottom() - s * 0.04);
    tail.lineTo(body.left() + s * 0.06, body.bottom() + s * 0.13);
    tail.lineTo(body.left() + s * 0.3, body.bottom() - s * 0.02);
    tail.closeSubpath();
    bubble = bubble.united(tail);

    QPainterPath vee;
    const QPointF c = body.center();
    const qreal w = s * 0.07;
    vee.moveTo(c.x() - s * 0.16, c.y() - s * 0.12);
    vee.lineTo(c.x() - s * 0.16 + w * 1.2, c.y() - s * 0.12);
    vee.lineTo(c.x(), c.y() + s * 0.06);
    vee.lineTo(c.x() + s * 0.16 - w * 1.2, c.y() - s * 0.12);
    vee.lineTo(c.x() + s * 0.16, c.y() - s * 0.12);
    vee.lineTo(c.x() + w * 0.5, c.y() + s * 0.14);
    vee.lineTo(c.x() - w * 0.5, c.y() + s * 0.14);
    vee.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(bubble.subtracted(vee));
    p.restore();
}

bool save(const QImage &img, const QString &path, QString *error)
{
    if (!img.save(path, "PNG")) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// The heights of the logo strips written beside each large logo (resources/CMakeLists.txt names
// the files).
constexpr int logoStripHeights[] = {30, 60};

QImage logo(bool dark)
{
    QImage img(823, 128, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintMark(p, QRectF(8, 8, 112, 112));
    QFont f(QStringLiteral("Noto Sans"));
    f.setWeight(QFont::Bold);
    f.setPixelSize(76);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QString name = QStringLiteral("ВорнАрдис");
    const QFontMetricsF fm(f);
    const qreal room = 823 - 148 - 8;
    if (fm.horizontalAdvance(name) > room)
        f.setPixelSize(int(76 * room / fm.horizontalAdvance(name)));
    p.setFont(f);
    p.setPen(dark ? QColor(0xF2F3F5) : QColor(0x1F2328));
    p.drawText(QRectF(148, 0, room, 128), Qt::AlignLeft | Qt::AlignVCenter, name);
    return img;
}

} // namespace

bool generateArt(const QString &outDir, const QList<int> &iconSizes, QString *error)
{
    QDir().mkpath(outDir);
    QImage icon(512, 512, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        paintMark(p, QRectF(16, 16, 480, 480));
    }
    if (!save(icon, outDir + QStringLiteral("/icon.png"), error))
        return false;
    // The window and the tray take these: a window icon goes to the window manager at every size
    // it holds, and the large one alone would be a megabyte.
    QDir().mkpath(outDir + QStringLiteral("/appicon"));
    for (const int size : iconSizes) {
        QImage small(size, size, QImage::Format_ARGB32);
        small.fill(Qt::transparent);
        {
            QPainter p(&small);
            const double margin = size * 16.0 / 512.0;
            paintMark(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
        }
        if (!save(small, outDir + QStringLiteral("/appicon/%1.png").arg(size), error))
            return false;
    }
    for (const bool dark : {false, true}) {
        const QString name = dark ? QStringLiteral("logo-dark") : QStringLiteral("logo-light");
        const QImage large = logo(dark);
        if (!save(large, outDir + QLatin1Char('/') + name + QStringLiteral(".png"), error))
            return false;
        // The strips the main page's logo bar draws (30 pixels high, on ordinary and on
        // double-density screens), shrunk as the bar would shrink the large one: a start reads
        // a few kilobytes instead of decoding and shrinking half a megabyte of pixels.
        for (const int height : logoStripHeights)
            if (!save(large.scaledToHeight(height, Qt::SmoothTransformation),
                      outDir + QStringLiteral("/%1-%2.png").arg(name).arg(height), error))
                return false;
    }
    return true;
}

// A seamless tile of small line drawings: our own icons scattered on a jittered grid, each turned
// a little, with dots and tiny rings between them. Every motif is drawn again one tile away on
// each side it crosses, so the tile repeats edge to edge without a seam.
bool generateDoodles(const QString &iconsDir, const QString &out, QString *error)
{
    const QStringList motifs{QStringLiteral("react"), QStringLiteral("smile"), QStringLiteral("music"),
                             QStringLiteral("send"), QStringLiteral("gift"), QStringLiteral("moon"),
                             QStringLiteral("sun"), QStringLiteral("cake"), QStringLiteral("phone"),
                             QStringLiteral("photo"), QStringLiteral("mic"), QStringLiteral("alarm"),
                             QStringLiteral("premium"), QStringLiteral("link"), QStringLiteral("video"),
                             QStringLiteral("pin"), QStringLiteral("poll"), QStringLiteral("keyboard")};
    QList<QImage> pictures;
    for (const QString &m : motifs) {
        QSvgRenderer svg(iconsDir + QLatin1Char('/') + m + QStringLiteral(".svg"));
        if (!svg.isValid())
            continue;
        QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, 96, 96));
        pictures << img;
    }
    if (pictures.isEmpty()) {
        *error = QStringLiteral("no icons in %1").arg(iconsDir);
        return false;
    }

    QImage img(tile, tile, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int cells = 10;
    const double cell = double(tile) / cells;
    int n = 0;
    for (int gy = 0; gy < cells; ++gy) {
        for (int gx = 0; gx < cells; ++gx) {
            const double x = (gx + 0.25 + 0.5 * unit(rng)) * cell;
            const double y = (gy + 0.25 + 0.5 * unit(rng)) * cell;
            const double angle = (unit(rng) - 0.5) * 50;
            const double size = 70 + 22 * unit(rng);
            const QImage &pic = pictures[(n++ * 7 + gy) % pictures.size()];
            const double dx2 = (unit(rng) - 0.5) * cell * 0.5, dy2 = (unit(rng) - 0.5) * cell * 0.5;
            for (int ox = -1; ox <= 1; ++ox) {
                for (int oy = -1; oy <= 1; ++oy) {
                    p.save();
                    p.translate(x + ox * tile, y + oy * tile);
                    p.rotate(angle);
                    p.drawImage(QRectF(-size / 2, -size / 2, size, size), pic);
                    p.restore();
                    // a dot and a small ring in the gap next to the motif
                    const QPointF d(x + ox * tile + cell * 0.5 + dx2 * 0.3, y + oy * tile + dy2);
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::black);
                    p.drawEllipse(d, 4.5, 4.5);
                    p.setBrush(Qt::NoBrush);
                    p.setPen(QPen(Qt::black, 3.5));
                    p.drawEllipse(QPointF(x + ox * tile + dx2, y + oy * tile + cell * 0.5), 8, 8);
                }
            }
        }
    }
    p.end();
    return save(img, out, error);
}
