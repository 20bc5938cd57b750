/*
 * Turns a story's overlay (strokes, stickers, texts and one effect) from JSON into layers and
 * back, and paints it. Positions and sizes are stored as fractions of a 9:16 frame, so the same
 * document fits any screen size. parseOverlay clamps or drops whatever goes past the limits,
 * roomLeft tells how much of them is left, and overlayJson writes the text. For painting,
 * effectLevel gives a strength that effectTransform and paintEffect take, while paintLayersFrom
 * can stop midway and go on later from the progress its caller keeps.
 */
#include "stories/overlay.h"

#include "services/images.h"
#include "ui/theme.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTextOption>

#include <charconv>
#include <cmath>
#include <string>

namespace story {

namespace {

// The index is the effect's kind, while the document stores the word. The order has to match the
// kind numbers used in effectTitle, effectTransform and paintEffect.
constexpr const char *effectKeys[] = {"none", "wave", "pulse", "glow", "shake", "neon"};
constexpr double pi = 3.14159265358979323846;

double round4(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

double round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// A JSON number that is finite, else the fallback (also for text, null and the like).
double number(const QJsonValue &value, double fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return std::isfinite(d) ? d : fallback;
}

// For fractions of the frame and strengths: 1.7 becomes 1 and -0.2 becomes 0, while text or null
// gives the fallback.
double unit(const QJsonValue &value, double fallback)
{
    return std::clamp(number(value, fallback), 0.0, 1.0);
}

// Any turn is the same turn modulo a full circle; keeps hostile values from growing unbounded.
double turn(const QJsonValue &value)
{
    return std::remainder(number(value, 0), 2 * pi);
}

int nearest(double v)
{
    return int(std::round(v));
}

// The overlay document is written by hand: a big drawing holds tens of thousands of points, and
// building a JSON array per point costs far more than the text. The output is what QJsonDocument
// would write (compact, keys in order, numbers in their shortest form).
void putNumber(std::string &out, double v)
{
    // Most numbers here are already rounded to four places: written from their ten-thousandths
    // they read the same as the shortest form, at a fraction of its cost.
    if (std::abs(v) < 1e6 && !(v == 0 && std::signbit(v))) {
        // 0.25 gives n = 2500: whole part 0, fraction 2500, tail ".2500" cut to ".25". A value
        // with more than four decimals fails the equality below and takes the general path.
        const qint64 n = qint64(std::round(v * 10000.0));
        // Below a thousandth Qt writes the shorter exponent form ("5e-04"): leave those to it.
        if (double(n) / 10000.0 == v && (n == 0 || n >= 10 || n <= -10)) {
            char digits[32];
            char *end = std::to_chars(digits, digits + sizeof digits, n < 0 ? -n / 10000 : n / 10000).ptr;
            // The sign is written by hand because the whole part of -0.5 is 0 and would lose it.
            if (n < 0)
                out += '-';
            out.append(digits, end);
            const int fraction = int((n < 0 ? -n : n) % 10000);
            if (fraction != 0) {
                char tail[5] = {'.', char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                                char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
                int length = 5;
                while (tail[length - 1] == '0')
                    --length;
                out.append(tail, length);
            }
            return;
        }
    }
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest).toStdString();
}

void putString(std::string &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The bytes are compared unsigned: those of a multi-byte character are 0x80 and up,
            // and as negative chars they would fall into this branch.
            if (uchar(c) < 0x20) {
                out += "\\u00";
                out += "0123456789abcdef"[uchar(c) >> 4];
                out += "0123456789abcdef"[uchar(c) & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The key goes out unescaped, so it must not hold quotes, backslashes or control characters.
void putKey(std::string &out, const char *key)
{
    out += '"';
    out += key;
    out += "\":";
}

// Thins a stroke while writing it: an inner point closer than 0.004 to the last one written is
// left out, while the first and last points always stay. The distance is taken from the last
// written point, not the previous one, so a slow line still adds up: at the same y, x of 0.100,
// 0.102, 0.105, 0.200 drops only 0.102.
void putPoints(std::string &out, const QList<QPointF> &points)
{
    out += '[';
    const qsizetype n = points.size();
    QPointF last;
    bool first = true;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF &p = points.at(i);
        if (i > 0 && i < n - 1) {
            const double dx = p.x() - last.x(), dy = p.y() - last.y();
            if (dx * dx + dy * dy < 0.004 * 0.004)
                continue;
        }
        if (!first)
            out += ',';
        first = false;
        out += '[';
        putNumber(out, round4(p.x()));
        out += ',';
        putNumber(out, round4(p.y()));
        out += ']';
        last = p;
    }
    out += ']';
}

} // namespace

QString effectKey(int kind)
{
    return QString::fromLatin1(kind >= 1 && kind <= 5 ? effectKeys[kind] : effectKeys[0]);
}

QString effectTitle(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("Волна");
    case 2: return QStringLiteral("Пульс");
    case 3: return QStringLiteral("Свечение");
    case 4: return QStringLiteral("Дрожь");
    case 5: return QStringLiteral("Неон");
    default: return QStringLiteral("Без эффекта");
    }
}

// Takes six digits as RRGGBB or eight as AARRGGBB, with or without a leading #; anything else
// gives the fallback. "#80FF0000" is red with alpha 128.
QColor parseColor(const QString &text, const QColor &fallback)
{
    QString hex = text;
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    if (hex.size() != 6 && hex.size() != 8)
        return fallback;
    // Hex digits only: toUInt alone would also take "0x", a sign or blanks around the digits.
    uint value = 0;
    for (const QChar c : std::as_const(hex)) {
        const char16_t u = c.unicode();
        const int digit = u >= '0' && u <= '9' ? u - '0' : u >= 'a' && u <= 'f' ? u - 'a' + 10 : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
        if (digit < 0)
            return fallback;
        value = value << 4 | uint(digit);
    }
    if (hex.size() == 6)
        return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff, (value >> 24) & 0xff);
}

QString colorHex(const QColor &color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Measures in frame widths. y is a fraction of the height, which is 16/9 of the width, so a line
// from top to bottom counts 1.78 and one from side to side counts 1.
double strokeStep(const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    return std::hypot(d.x(), d.y() * 16.0 / 9.0);
}

// Counts what the layers use and returns what is left of each limit, never below zero. The layer
// at index except is taken as free, as if about to be replaced; an index outside the list, such as
// -1, leaves none out.
Room roomLeft(const QList<Layer> &layers, int except)
{
    int points = 0;
    int characters = 0;
    double length = 0;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (i == except)
            continue;
        const Layer &l = layers.at(i);
        points += int(l.points.size());
        for (qsizetype p = 1; p < l.points.size(); ++p)
            length += strokeStep(l.points.at(p - 1), l.points.at(p));
        if (l.kind == 2)
            characters += int(l.text.size());
    }
    Room room;
    room.layers = std::max(0, limits::maxLayers - int(layers.size()) + (except >= 0 && except < layers.size() ? 1 : 0));
    room.points = std::max(0, limits::maxPoints - points);
    // The document rounds every point to four decimals, which may lengthen a stroke a little as
    // the reader measures it; one frame width to spare covers that for any number of points.
    room.strokeLength = std::max(0.0, limits::maxStrokeLength - 1 - length);
    room.textCharacters = std::max(0, limits::maxTextTotal - characters);
    return room;
}

// Never fails: text that isn't a JSON object gives an empty overlay, and an unusable item is
// skipped while the rest are kept. The limits are counted over the whole document, in item order,
// so earlier items take their share first.
Overlay parseOverlay(const QString &json)
{
    Overlay overlay;
    if (json.trimmed().isEmpty())
        return overlay;
    const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
    overlay.fit = doc.value(QLatin1String("fit")).toBool();

    const QJsonObject effect = doc.value(QLatin1String("effect")).toObject();
    const QString key = effect.value(QLatin1String("t")).toString();
    for (int kind = 1; kind <= 5; ++kind)
        if (key == QLatin1String(effectKeys[kind]))
            overlay.effect.kind = kind;
    if (overlay.effect.kind != 0) {
        overlay.effect.strength = unit(effect.value(QLatin1String("i")), 0.6);
        const QJsonValue beat = effect.value(QLatin1String("m"));
        overlay.effect.beat = beat.isBool() ? beat.toBool() : true;
    }

    int points = 0;
    int characters = 0;
    double strokeLength = 0;
    for (const QJsonValue &item : doc.value(QLatin1String("items")).toArray()) {
        if (overlay.layers.size() >= limits::maxLayers)
            break;
        const QJsonObject o = item.toObject();
        const QString type = o.value(QLatin1String("t")).toString();
        Layer layer;
        layer.x = unit(o.value(QLatin1String("x")), 0.5);
        layer.y = unit(o.value(QLatin1String("y")), 0.5);
        layer.rotation = turn(o.value(QLatin1String("r")));
        if (type == QLatin1String("sticker")) {
            layer.kind = 0;
            layer.scale = std::clamp(number(o.value(QLatin1String("s")), 0.25), limits::stickerScaleMin, limits::stickerScaleMax);
            layer.url = o.value(QLatin1String("url")).toString();
            // An address over the limit drops the sticker rather than being cut, since a shortened
            // one would point elsewhere.
            if (layer.url.isEmpty() || layer.url.size() > limits::maxUrlLength)
                continue;
        } else if (type == QLatin1String("draw")) {
            layer.kind = 1;
            layer.color = parseColor(o.value(QLatin1String("color")).toString(), QColor(0xFF, 0x3B, 0x30));
            layer.width = std::clamp(number(o.value(QLatin1String("w")), 0.012), limits::strokeWidthMin, limits::strokeWidthMax);
            const QJsonArray pts = o.value(QLatin1String("pts")).toArray();
            // points never passes maxPoints, as each stroke takes at most what is left, so room
            // can reach zero but not go below. At zero the stroke has no points and is dropped.
            const qsizetype room = std::min<qsizetype>(limits::maxPointsPerStroke, limits::maxPoints - points);
            const qsizetype take = std::min(pts.size(), room);
            layer.points.reserve(take);
            for (qsizetype i = 0; i < take; ++i) {
                const QJsonArray pair = pts.at(i).toArray();
                const QPointF point(unit(pair.at(0), 0), unit(pair.at(1), 0));
                if (!layer.points.isEmpty()) {
                    strokeLength += strokeStep(layer.points.last(), point);
                    // The sum isn't wound back, so once the length is used up each later stroke
                    // keeps just its first point, which adds no length.
                    if (strokeLength > limits::maxStrokeLength)
                        break;
                }
                layer.points.append(point);
            }
            if (layer.points.isEmpty())
                continue;
            points += int(layer.points.size());
        } else if (type == QLatin1String("text")) {
            layer.kind = 2;
            layer.scale = std::clamp(number(o.value(QLatin1String("s")), 0.06), limits::textScaleMin, limits::textScaleMax);
            // QString::left would return the whole text for a negative count; characters stays
            // within maxTextTotal, so the count is at least zero. At zero the text is empty and
            // the layer is dropped.
            layer.text = o.value(QLatin1String("text")).toString().left(std::min(limits::maxTextLength, limits::maxTextTotal - characters));
            layer.color = parseColor(o.value(QLatin1String("color")).toString(), Qt::white);
            if (layer.text.isEmpty())
                continue;
            characters += int(layer.text.size());
        } else {
            continue;
        }
        overlay.layers.append(layer);
    }
    return overlay;
}

// Writes the keys of each object in alphabetical order, as QJsonDocument would have them, so a new
// key has to go in at its sorted place. The effect and fit are left out when unset, which
// parseOverlay reads as none and false.
QString overlayJson(const QList<Layer> &layers, const Effect &effect, bool fit)
{
    std::string out;
    qsizetype points = 0;
    for (const Layer &l : layers)
        points += l.points.size();
    out.reserve(64 + layers.size() * 96 + points * 16);
    out += '{';
    if (effect.kind != 0) {
        putKey(out, "effect");
        out += "{\"i\":";
        putNumber(out, round2(effect.strength));
        out += effect.beat ? ",\"m\":true,\"t\":" : ",\"m\":false,\"t\":";
        putString(out, effectKey(effect.kind));
        out += "},";
    }
    if (fit)
        out += "\"fit\":true,";
    out += "\"items\":[";
    bool firstItem = true;
    for (const Layer &l : layers) {
        if (!firstItem)
            out += ',';
        firstItem = false;
        if (l.kind == 1) {
            out += "{\"color\":";
            putString(out, colorHex(l.color));
            out += ",\"pts\":";
            putPoints(out, l.points);
            out += ",\"t\":\"draw\",\"w\":";
            putNumber(out, round4(l.width));
            out += '}';
            continue;
        }
        out += '{';
        if (l.kind == 2) {
            out += "\"align\":\"center\",\"color\":";
            putString(out, colorHex(l.color));
            out += ',';
        }
        putKey(out, "r");
        putNumber(out, round4(l.rotation));
        out += ",\"s\":";
        putNumber(out, round4(l.scale));
        if (l.kind == 0) {
            out += ",\"t\":\"sticker\",\"url\":";
            putString(out, l.url);
        } else {
            out += ",\"t\":\"text\",\"text\":";
            putString(out, l.text);
        }
        out += ",\"x\":";
        putNumber(out, round4(l.x));
        out += ",\"y\":";
        putNumber(out, round4(l.y));
        out += '}';
    }
    out += "],\"v\":1}";
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// The largest 9:16 rectangle inside area, centred. 1000 by 800 gives 450 by 800; 300 by 800 is too
// narrow for that width and gives 300 by 533.
QRectF frameRect(const QRectF &area)
{
    double h = area.height();
    double w = h * 9.0 / 16.0;
    if (area.width() < w) {
        w = area.width();
        h = w * 16.0 / 9.0;
    }
    QRectF r(0, 0, w, h);
    r.moveCenter(area.center());
    return r;
}

// The smallest 9:16 rectangle that covers area, so its edges may lie outside. 1000 by 800 gives
// 1000 by 1778. The height test avoids a division by zero.
QRectF coverRect(const QRectF &area)
{
    double w, h;
    if (area.height() > 0 && area.width() / area.height() > 0.5625) {
        w = area.width();
        h = w * 16.0 / 9.0;
    } else {
        h = area.height();
        w = h * 9.0 / 16.0;
    }
    QRectF r(0, 0, w, h);
    r.moveCenter(area.center());
    return r;
}

double effectLevel(const Effect &effect, qint64 elapsedMs, const QByteArray &envelope, int musicStartMs)
{
    if (effect.kind == 0)
        return 0;
    // With no beat to follow, the level swings 0.9 times a second between a quarter of the
    // strength and all of it.
    if (!effect.beat || envelope.isEmpty())
        return ((std::sin(2 * pi * 0.9 * double(elapsedMs) / 1000.0) * 0.5 + 0.5) * 0.75 + 0.25) * effect.strength;
    // The envelope has a byte per 50 ms, and the level is blended between two neighbours. At 120
    // ms from the track's start p is 2.4, so bytes 2 and 3 mix 60 to 40: 100 and 200 give 140.
    // Past the end both are the last byte, so its level holds. A zero byte still gives 0.2 of the
    // strength.
    const qsizetype n = envelope.size();
    const double p = double(elapsedMs + musicStartMs) / 50.0;
    const qsizetype i = std::clamp<qsizetype>(qsizetype(std::floor(p)), 0, n - 1);
    const double f = std::clamp(p - double(i), 0.0, 1.0);
    const double a = quint8(envelope.at(i));
    const double b = quint8(envelope.at(std::min(i + 1, n - 1)));
    return ((a * (1 - f) + b * f) / 255.0 * 0.8 + 0.2) * effect.strength;
}

QTransform effectTransform(int kind, double level, double seconds, const QRectF &frame)
{
    const double t = seconds, L = level;
    QPointF d;
    double s = 1;
    switch (kind) {
    // The enlargement leaves some picture outside the frame to shift into: 1.04 adds 2% on each
    // side, 10.8 pixels at a width of 540, against a shift of at most 10 for a level of 1. The
    // shifts are in painter units and don't grow with the frame.
    case 1:
        d = QPointF(10 * L * std::sin(2.1 * t), 6 * L * std::sin(1.4 * t));
        s = 1.04;
        break;
    case 2: s = 1 + 0.06 * L; break;
    case 3: s = 1 + 0.02 * L; break;
    case 4:
        d = QPointF(5 * L * (0.6 * std::sin(41 * t) + std::sin(27 * t)), 5 * L * (0.6 * std::cos(47 * t) + std::cos(31 * t)));
        s = 1.03;
        break;
    default: return QTransform();
    }
    const QPointF c = frame.center();
    // p -> c + d + s (p - c)
    return QTransform(s, 0, 0, s, c.x() + d.x() - s * c.x(), c.y() + d.y() - s * c.y());
}

void paintMedia(QPainter &painter, const QRectF &frame, const QImage &image, bool fit, const QTransform &transform)
{
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(frame, Qt::IntersectClip);
    const QSizeF size = image.size();
    if (fit) {
        // The backdrop is a picture 24 pixels wide, stretched over the frame so that smoothing
        // blurs it. 1080 by 1920 gives a height of 42; the bounds 8 and 64 hold for very wide or
        // tall pictures.
        const int h = std::min(64, std::max(8, image.height() * 24 / std::max(image.width(), 1)));
        const QImage small = image.scaled(24, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QRectF blur(QPointF(), QSizeF(small.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding));
        blur.moveCenter(frame.center());
        painter.drawImage(blur, small);
        painter.fillRect(frame, QColor(0, 0, 0, 115));
    }
    // Set after the clip and the backdrop, so the picture moves while the frame's edge and the
    // blur behind it stay still.
    painter.setTransform(transform, true);
    QRectF target(QPointF(), size.scaled(frame.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding));
    target.moveCenter(frame.center());
    // A picture already scaled to its place is copied as it is (the viewer pre-scales).
    if (transform.isIdentity() && std::abs(target.width() - size.width()) < 1 && std::abs(target.height() - size.height()) < 1)
        painter.drawImage(target.topLeft(), image);
    else
        painter.drawImage(target, image);
    painter.restore();
}

// Lays the light of an effect over the frame. Kinds 2 and 4 draw nothing here, as they act only
// through effectTransform.
void paintEffect(QPainter &painter, int kind, double level, double seconds, const QRectF &frame)
{
    const double L = level, t = seconds;
    const double W = frame.width(), H = frame.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (kind == 1) {
        // Three bands, each filled from its wavy top down to the frame's bottom. They start at
        // 0.62, 0.76 and 0.90 of the height, and each next one is flatter, fainter and faster in
        // phase.
        for (int i = 0; i < 3; ++i) {
            const double base = frame.top() + H * (0.62 + 0.14 * i);
            const double phi = (0.8 + 0.25 * i) * t + 1.7 * i;
            const double A = (1 - 0.2 * i) * H * 0.05 * L;
            QPainterPath path(QPointF(frame.left(), base));
            for (double x = 0; x <= W; x += 8)
                path.lineTo(frame.left() + x, base + A * std::sin(3 * pi * x / W + phi) + 0.4 * A * std::sin(5 * pi * x / W - 0.7 * phi));
            path.lineTo(frame.bottomRight());
            path.lineTo(frame.bottomLeft());
            path.closeSubpath();
            painter.setBrush(QColor(255, 255, 255, std::clamp(nearest((1 - 0.25 * i) * L * 25.5), 0, 255)));
            painter.drawPath(path);
        }
    } else if (kind == 3) {
        QRadialGradient g(frame.center(), std::max(1.0, 0.425 * std::max(W, H)));
        g.setColorAt(0, QColor(255, 255, 255, std::clamp(nearest(L * 40.8), 0, 255)));
        g.setColorAt(0.55, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, std::clamp(nearest(L * 76.5), 0, 255)));
        painter.fillRect(frame, g);
    } else if (kind == 5) {
        // The hue turns 40 degrees a second, a full circle in nine seconds, and the far corner
        // runs 120 degrees ahead. fromHsv takes hues below 360, so that sum is wrapped. fmod keeps
        // the sign, so a negative time is held at hue 0 below.
        const int h = int(std::floor(std::fmod(40 * t, 360.0)));
        const int alpha = std::clamp(nearest(L * 56.1), 0, 255);
        QLinearGradient g(frame.topLeft(), frame.bottomRight());
        g.setColorAt(0, QColor::fromHsv(std::max(0, h), 217, 255, alpha));
        g.setColorAt(0.5, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor::fromHsv((std::max(0, h) + 120) % 360, 217, 255, alpha));
        // Plus adds the colors to what is there, so the tint can brighten but not darken.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.fillRect(frame, g);
    }
    painter.restore();
}

void paintLayers(QPainter &painter, const QRectF &frame, const QList<Layer> &layers, const Layer *selected)
{
    LayerProgress progress;
    paintLayersFrom(painter, frame, layers, selected, progress, [] { return false; });
}

// Draws until enough says stop, then returns false with the place kept in progress; true means all
// is drawn. To go on, call again with the same progress, layers and frame on the same surface, as
// what is already painted isn't repeated. A fresh progress starts from the beginning.
bool paintLayersFrom(QPainter &painter, const QRectF &frame, const QList<Layer> &layers, const Layer *selected,
                     LayerProgress &progress, const std::function<bool()> &enough)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = frame.width(), H = frame.height();
    const auto at = [&](double fx, double fy) { return QPointF(frame.left() + W * fx, frame.top() + H * fy); };
    // Strokes lie under stickers and texts: the first pass draws the strokes, the second the rest.
    const int count = int(layers.size());
    bool drew = false;
    // Something is drawn before the first question, so that every call gets on.
    const auto stop = [&] { return drew && enough(); };
    // Steps 0 to count - 1 are the strokes pass, count to 2 * count - 1 the rest. With three
    // layers, step 4 is layer 1 in the second pass.
    int &step = progress.step;
    for (; step < count; ++step) {
        const Layer &l = layers.at(step);
        if (l.kind != 1 || l.points.isEmpty())
            continue;
        painter.setPen(QPen(l.color, std::max(1.0, W * l.width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        // Stroked in pieces: the outline of one long self-crossing path costs the rasterizer far
        // more than its pieces, and round caps make the seams invisible. A piece ends after 64
        // points or two frame widths of line, whichever comes first: what one piece costs is
        // bounded by its length, so a stroke of long jumps across the frame is drawn in steps.
        constexpr qsizetype piece = 64;
        const double pieceLength = 2 * W;
        qsizetype &first = progress.point;
        while (first < l.points.size()) {
            if (stop()) {
                painter.restore();
                return false;
            }
            QPointF last = at(l.points.at(first).x(), l.points.at(first).y());
            QPainterPath path(last);
            double length = 0;
            qsizetype i = first + 1;
            // 130 close points make three pieces: points 0 to 64, 64 to 128 and 128 to 129.
            for (; i < l.points.size() && i - first <= piece && length < pieceLength; ++i) {
                const QPointF next = at(l.points.at(i).x(), l.points.at(i).y());
                length += std::hypot(next.x() - last.x(), next.y() - last.y());
                path.lineTo(next);
                last = next;
            }
            // A path that never moves has no line to stroke; the tiny step lets the round caps
            // show as a dot.
            if (l.points.size() == 1)
                path.lineTo(path.currentPosition() + QPointF(0.1, 0));
            painter.drawPath(path);
            drew = true;
            // The next piece starts at this one's last point; a stroke of one point is done.
            first = l.points.size() == 1 ? 1 : i - 1;
            // A piece that reached the end leaves first on the last point. Without this step it
            // would stay there and the loop would never finish.
            if (first == l.points.size() - 1)
                first = l.points.size();
        }
        // point is shared by all layers, so it has to be zero before the next one uses it.
        first = 0;
    }

    QPen mark(QColor(255, 255, 255, 200), 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    for (; step < 2 * count; ++step) {
        const Layer &l = layers.at(step - count);
        if (l.kind == 1)
            continue;
        if (progress.point == 0 && stop()) {
            painter.restore();
            return false;
        }
        painter.save();
        painter.translate(at(l.x, l.y));
        painter.rotate(l.rotation * 180.0 / pi);
        QRectF box;
        if (l.kind == 0) {
            drew = true;
            const QImage image = Images::instance()->get(l.url);
            const double w = W * l.scale;
            const double h = image.isNull() ? w : image.height() * w / std::max(image.width() < 2 ? 1 : image.width(), 1);
            box = QRectF(-w / 2, -h / 2, w, h);
            if (!image.isNull())
                painter.drawImage(box, image);
        } else {
            QTextLayout layout(l.text, Theme::instance().font(std::max(6, nearest(H * l.scale)), 600));
            QTextOption option(Qt::AlignHCenter);
            // Words wider than the frame break too: one endless "word" would otherwise be laid
            // out (and drawn) as a single line thousands of pixels long.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            double h = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(W);
                line.setPosition(QPointF(0, h));
                h += line.height();
            }
            layout.endLayout();
            const QPointF origin(-W / 2, -h / 2);
            // However it is turned, nothing farther than the frame's diagonal from the centre
            // can show: lines out there are not drawn (a long text at a big size is mostly such).
            const double reach = std::hypot(W, H);
            // Three shadows, then the text, each line by line. Large glyphs are filled as
            // outlines, so a long text at the largest size is drawn in steps of a line: the
            // position within the layer is pass * lines + line.
            const QPointF shifts[] = {QPointF(1.5, 1.5), QPointF(-1, 1), QPointF(1, -1), QPointF()};
            const int lines = layout.lineCount();
            for (qsizetype &unit = progress.point; unit < qsizetype(std::size(shifts)) * lines; ++unit) {
                const int pass = int(unit / lines);
                const QTextLine line = layout.lineAt(int(unit % lines));
                const QPointF shifted = origin + shifts[pass];
                const double top = shifted.y() + line.y();
                if (top + line.height() < -reach || top > reach)
                    continue;
                if (stop()) {
                    painter.restore();
                    painter.restore();
                    return false;
                }
                painter.setPen(pass + 1 < int(std::size(shifts)) ? QColor(0, 0, 0, 120) : l.color);
                line.draw(&painter, shifted);
                drew = true;
            }
            progress.point = 0;
            box = QRectF(-W / 2 + 8, -h / 2 - 4, W - 16, h + 8);
        }
        // Compared by address: selected has to point into this very list, not at a copy of the
        // layer.
        if (selected == &l) {
            painter.setPen(mark);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
        }
        painter.restore();
    }
    painter.restore();
    return true;
}

void paintCorners(QPainter &painter, const QRectF &frame, double radius, const QColor &outside)
{
    // A clip rectangle with fractional edges lets the content reach into the pixels those edges
    // cut: the band a pixel wide around the frame is painted over too.
    QPainterPath corners;
    // With the odd-even rule the overlap of both shapes is left empty, so only the band and the
    // four corners are filled.
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(frame.adjusted(-1, -1, 1, 1));
    corners.addRoundedRect(frame, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Source replaces the pixels instead of blending, so a transparent outside clears the corners.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(corners, outside);
    painter.restore();
}

} // namespace story
