/*
 * Animates a short-lived burst over the host widget when a reaction is added or paid for. start()
 * classifies the emoji, rolls the random particles once and appends a burst; from then on the
 * paint methods derive each frame purely from the burst's age, so no per-frame state is kept.
 * paint() is the hub: it drops ended bursts, re-arms the timer while some remain, then draws the
 * ring and the flying emoji with its particles. The category number ties the emoji lists, the
 * colour table and the switches in paintFlying() and paintMood() together, so they have to change
 * in step. chipScale() reads the same clock and ages, letting a reaction chip pulse in time with
 * its burst.
 */
#include "messages/reactionbursts.h"

#include "core/clock.h"
#include "services/images.h"
#include "ui/emoji.h"
#include "ui/theme.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator64>
#include <QWidget>

#include <cmath>

namespace {

// Uniform in [0, 1), so a delay taken straight from it never reaches 1.
double u()
{
    return QRandomGenerator64::global()->generateDouble();
}

// Opacity over a particle's life: full for the first half, then linear to 0, so fade(0.75) is 0.5.
double fade(double v)
{
    return v < 0.5 ? 1.0 : 1.0 - 2.0 * (v - 0.5);
}

// Takes a 0xRRGGBB value. The -1 accent marker has to be resolved before this point, because
// OR-ing it in would give white.
QColor rgb(int c, double alpha)
{
    QColor out(QRgb(0xFF000000u | quint32(c)));
    out.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return out;
}

struct CategoryInfo
{
    int count;
    QList<int> colours; // -1 stands for the theme accent
};

// The row index is the category, and count is the number of particles per burst. Colours are
// handed out cyclically, so they need not divide count evenly, but the list must not be empty
// because start() takes a remainder by its size.
const CategoryInfo &info(int category)
{
    static const CategoryInfo table[9] = {
        {12, {0xFF4D6D, 0xFF8FA3, 0xE5383B, 0xFFB3C1}},
        {14, {0xFFC542, 0xFFE08A, 0xFFFFFF, -1}},
        {12, {0x6EC6FF, 0x9AD8FF, 0x3FA9F5}},
        {3, {-1}},
        {9, {0x6EC6FF, 0x9AD8FF, 0x3FA9F5}},
        {6, {0xB0B4BC, 0xD5D8DE}},
        {34, {0xFF6B6B, 0xFFC542, 0x4ECDC4, 0xB98CFF, -1, 0x7BD389}},
        {24, {0xFFC542, 0xFFE08A, 0xFFFFFF}},
        {9, {0xFFFFFF}},
    };
    return table[qBound(0, category, 8)];
}

// The drop of categories 2 and 4, centred on the origin.
QPainterPath dropPath(double c)
{
    QPainterPath path(QPointF(0, -1.9 * c));
    path.cubicTo(QPointF(0.4 * c, -c), QPointF(c, -0.3 * c), QPointF(c, 0.2 * c));
    path.cubicTo(QPointF(c, 0.85 * c), QPointF(0.55 * c, 1.2 * c), QPointF(0, 1.2 * c));
    path.cubicTo(QPointF(-0.55 * c, 1.2 * c), QPointF(-c, 0.85 * c), QPointF(-c, 0.2 * c));
    path.cubicTo(QPointF(-c, -0.3 * c), QPointF(-0.4 * c, -c), QPointF(0, -1.9 * c));
    return path;
}

} // namespace

ReactionBursts::ReactionBursts(QWidget *host) : host(host)
{
    // Single-shot, armed again by each paint that still shows a burst: a host that is not on
    // screen paints nothing and the timer stops; its next paint drops what ended meanwhile.
    timer = new Timer(host);
    timer->setSingleShot(true);
    timer->setInterval(16);
    QObject::connect(timer, &Timer::timeout, host, [this] {
        if (this->host)
            this->host->update();
    });
}

// Defaulted here rather than inline; the bursts are plain values held in the list.
ReactionBursts::~ReactionBursts() = default;

qint64 ReactionBursts::now() const
{
    return Clock::instance().monotonicMs();
}

namespace {

// A burst is over once its age leaves [0, life): a clock that went back ends it too.
bool over(const ReactionBursts::Burst &b, qint64 now)
{
    const qint64 age = now - b.start;
    // A burst that is both fresh and paid lives for the longer span, 1900 ms; its ring part stops
    // by itself after 1100 ms.
    const qint64 life = qMax<qint64>(b.fresh ? 1900 : 0, b.paid ? 1100 : 0);
    return age < 0 || age >= life;
}

} // namespace

// Looks the emoji up after removing the variation selector U+FE0F and the skin tones U+1F3FB to
// U+1F3FF, so a thumbs-up of any tone lands in category 1. Table entries must be written without
// those code points or they can never match. Anything unlisted becomes category 8.
int ReactionBursts::categoryOf(const QString &emoji)
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        // The position in this array is the category number; reordering the strings would pair
        // emoji with the wrong colours and motion.
        const char *lists[8] = {
            "❤ 🧡 💛 💚 💙 💜 🖤 🤍 💖 💗 😍 🥰", "👍 👌 💯 ⭐ 🌟", "😂 🤣 😆 😹", "😮 😲 😯 🤯 😱",
            "😢 😭 🥺 😿", "😡 😠 🤬 👿", "🎉 🥳 🎊", "👏 🙌"};
        for (int c = 0; c < 8; ++c)
            for (const QString &e : QString::fromUtf8(lists[c]).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                t.insert(e, c);
        return t;
    }();
    QString base;
    const QList<uint> points = emoji.toUcs4();
    for (uint c : points)
        if (c != 0xFE0F && !(c >= 0x1F3FB && c <= 0x1F3FF))
            base += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    return table.value(base, 8);
}

void ReactionBursts::start(const QString &key, const QString &emoji, const QString &customUrl, bool fresh, bool paid,
                           QPointF centre)
{
    // With neither flag the burst would have a life of 0 and be over at once.
    if (!fresh && !paid)
        return;
    Burst b;
    b.key = key;
    b.emoji = emoji;
    b.customUrl = customUrl;
    b.fresh = fresh;
    b.paid = paid;
    // A custom picture takes the general category whatever its emoji text says.
    b.category = customUrl.isEmpty() ? categoryOf(emoji) : 8;
    const int accent = int(Theme::instance().accent.rgb() & 0xFFFFFF);
    const CategoryInfo &ci = info(b.category);
    for (int i = 0; i < ci.count; ++i) {
        Particle p;
        // Spreads the particles evenly round the circle, each shifted by up to 0.3 radians. With
        // 12 particles the step is about 0.52 radians, so neighbours can come close or even swap
        // places.
        p.angle = (u() - 0.5) * 0.6 + i * 2 * M_PI / ci.count;
        p.distance = 0.6 + 0.4 * u();
        p.size = 0.7 + 0.6 * u();
        p.delay = u();
        const int c = ci.colours.at(i % ci.colours.size());
        // The accent is fixed when the burst starts; a theme change midway does not recolour it.
        p.colour = c < 0 ? accent : c;
        p.spin = 2 * u() - 1;
        b.particles.append(p);
    }
    if (paid) {
        const int sparkColours[5] = {accent, 0xFFC542, 0xFF6B6B, 0x4ECDC4, 0xB98CFF};
        for (int j = 0; j < 30; ++j) {
            Particle p;
            // Thirty sparks sit 12 degrees apart, each shifted by at most 0.35 of that step, so
            // they keep their order and leave no large gaps.
            p.angle = (u() - 0.5) * (M_PI / 15) * 0.7 + j * M_PI / 15;
            p.distance = 0.55 + 0.45 * u();
            p.size = 2.6 + 3.4 * u();
            // Kept below 0.2 because paintRing() divides by 1 - delay.
            p.delay = 0.2 * u();
            p.colour = sparkColours[j % 5];
            p.spin = 0;
            b.sparks.append(p);
        }
    }
    b.start = now();
    b.centre = centre;
    // An earlier burst with the same key is not replaced; both play until each runs out.
    bursts.append(b);
    timer->start();
}

bool ReactionBursts::running(const QString &key) const
{
    const qint64 t = now();
    for (const Burst &b : bursts)
        if (b.key == key && !over(b, t))
            return true;
    return false;
}

// Moves every burst of the key. No repaint is requested, since a running burst picks up the new
// centre on its next frame.
void ReactionBursts::follow(const QString &key, QPointF centre)
{
    for (Burst &b : bursts)
        if (b.key == key)
            b.centre = centre;
}

// The first live burst with the key decides, and fresh wins over paid. The default ChipScale is
// returned when none is running.
ChipScale ReactionBursts::chipScale(const QString &key) const
{
    const qint64 t = now();
    for (const Burst &b : bursts) {
        if (b.key != key || over(b, t))
            continue;
        ChipScale s;
        s.running = true;
        const double age = double(t - b.start);
        if (b.fresh) {
            const double p = age / 1900;
            // The pulse waits for the emoji's flight back, which begins at 0.82. It runs from 1634
            // ms to the end and peaks at 1.3 at p = 0.93.
            s.scale = p < 0.86 ? 1.0 : 1.0 + 0.3 * std::sin(M_PI * qBound(0.0, (p - 0.86) / 0.14, 1.0));
        } else {
            const double p = age / 1100;
            // A paid-only pulse comes at once: it peaks at 1.34 after about 248 ms and is over at
            // 495 ms.
            s.scale = p < 0.45 ? 1.0 + 0.34 * std::sin(M_PI * p / 0.45) : 1.0;
        }
        return s;
    }
    return {};
}

void ReactionBursts::paint(QPainter *p)
{
    if (bursts.isEmpty())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const qint64 t = now();
    // Walks backwards so that removing an entry does not shift the ones still to be checked.
    for (qsizetype i = bursts.size() - 1; i >= 0; --i)
        if (over(bursts.at(i), t))
            bursts.removeAt(i);
    // Must follow the clean-up: once the last burst is gone the timer stays stopped and repainting
    // ends.
    if (!bursts.isEmpty() && !timer->isActive())
        timer->start();
    for (const Burst &b : std::as_const(bursts)) {
        const double age = double(t - b.start);
        if (b.paid)
            paintRing(p, b, age / 1100);
        if (b.fresh)
            paintFlying(p, b, age / 1900);
    }
    p->restore();
}

void ReactionBursts::paintRing(QPainter *p, const Burst &b, double t)
{
    // Reached when a burst is fresh as well as paid, as it then outlives its ring.
    if (t >= 1)
        return;
    const QPointF c = b.centre;
    if (t < 0.55) {
        const double a = t / 0.55;
        QColor white(255, 255, 255, int(std::lround((1 - a) * 140)));
        p->setPen(QPen(white, 3 * (1 - a)));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(c, 0.55 * 76 * a, 0.55 * 76 * a);
    }
    for (const Particle &s : b.sparks) {
        // Rescales each spark so that it starts after its own delay yet finishes with the others
        // at t = 1. With delay 0.2, t = 0.6 gives e = 0.5.
        const double e = qBound(0.0, (t - s.delay) / (1 - s.delay), 1.0);
        if (e <= 0)
            continue;
        // Fast at first, then slowing: at e = 0.5 a spark has already covered about 78% of its
        // path.
        const double travel = (1 - std::pow(1 - e, 2.2)) * 76 * s.distance;
        const QPointF dir(std::cos(s.angle), std::sin(s.angle));
        const QPointF pos = c + travel * dir;
        const double radius = s.size * (1 - 0.45 * e);
        const double trail = 13.68 * (1 - e);
        if (trail > 1) {
            p->setPen(QPen(rgb(s.colour, fade(e) * 0.5), radius, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(pos - trail * dir, pos);
        }
        p->setPen(Qt::NoPen);
        p->setBrush(rgb(s.colour, fade(e)));
        p->drawEllipse(pos, radius, radius);
    }
}

void ReactionBursts::paintFlying(QPainter *p, const Burst &b, double t)
{
    // Splits the flight into three phases: e is the rise (first 342 ms), r the hold and f the
    // return from 0.82 on. Each is clamped, so it stays at 0 before its phase and at 1 after it.
    const double e = qBound(0.0, t / 0.18, 1.0);
    const double r = qBound(0.0, (t - 0.18) / 0.64, 1.0);
    const double f = qBound(0.0, (t - 0.82) / 0.18, 1.0);
    const double x0 = b.centre.x(), y0 = b.centre.y();
    const double W = host ? host->width() : 0;
    // Keeps the hold point 60 pixels from both sides. The inner qMax stops the upper bound falling
    // below the lower one when the host is narrower than 120.
    const double hx = qBound(60.0, x0, qMax(60.0, W - 60));
    const double hy = qMax(70.0, y0 - 96);
    double scale;
    QPointF pos;
    if (f > 0) {
        // Ends at 0.28, the size the rise began with, while f * f makes the emoji speed up towards
        // the chip. The centre is read anew each frame, so a chip moved by follow() is still hit.
        scale = 1 - 0.72 * f * f;
        pos = QPointF(hx + f * f * (x0 - hx), hy + f * f * (y0 - hy));
    } else {
        const double q = e - 1;
        // Overshoots before settling: the scale goes from 0.28 to about 1.07 near e = 0.58 and
        // then back to 1.
        scale = 0.28 + 0.72 * (1 + 2.70158 * q * q * q + 1.70158 * q * q);
        const double k = 1 - (1 - e) * (1 - e);
        pos = QPointF(x0 + (hx - x0) * k, y0 + (hy - y0) * k);
    }
    double rotation = 0, tint = 0;
    if (e >= 1 && f <= 0) {
        // phi runs from 0 to pi over the hold. Every term below uses a whole multiple of it, so
        // each motion is zero at both ends and joins the rise and the return without a jump.
        const double phi = M_PI * r;
        switch (b.category) {
        case 0: scale *= 1 + 0.14 * std::abs(std::sin(4 * phi)); break;
        case 1: rotation = -16 * std::sin(3 * phi) * (1 - r); break;
        case 2:
            rotation = 7 * std::sin(8 * phi);
            pos.rx() += 3.5 * std::sin(16 * phi) * (1 - 0.5 * r);
            break;
        case 3: scale *= 1 + 0.16 * std::sin(phi); break;
        case 4: pos.ry() += 2.5 * std::sin(2 * phi); break;
        case 5:
            pos.rx() += 2.2 * std::sin(26 * phi);
            tint = 0.45 * std::sin(phi);
            break;
        case 6: rotation = 14 * std::sin(2 * phi); break;
        case 7: scale *= 1 + 0.2 * qMax(0.0, std::sin(6 * phi)); break;
        default: rotation = 9 * std::sin(2 * phi); break;
        }
    }
    // Drawn first so the particles lie behind the emoji. They are given the hold point, not pos,
    // and so stay put while the emoji flies.
    paintMood(p, b, t, QPointF(hx, hy));
    p->save();
    p->translate(pos);
    p->rotate(rotation);
    drawEmoji(p, b, QPointF(0, 0), 64 * scale, 1 - 0.5 * f, tint);
    p->restore();
}

void ReactionBursts::drawEmoji(QPainter *p, const Burst &b, QPointF centre, double size, double opacity, double tint)
{
    // The picture is looked up on every frame; while it is null, the emoji text is drawn instead,
    // or nothing if that is empty too.
    const QImage picture = b.customUrl.isEmpty() ? emojiImage(b.emoji) : Images::instance()->get(b.customUrl);
    const QRectF target(centre.x() - size / 2, centre.y() - size / 2, size, size);
    p->setOpacity(qBound(0.0, opacity, 1.0));
    if (!picture.isNull()) {
        if (tint > 0.01) {
            // Tints a private copy, leaving the shared picture unchanged. SourceAtop keeps the
            // picture's own alpha, so the red covers only its visible pixels and not the whole
            // square.
            QImage copy = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter ip(&copy);
            ip.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            QColor red(0xE5383B);
            red.setAlphaF(float(qBound(0.0, tint, 1.0)));
            ip.fillRect(copy.rect(), red);
            // The painter has to finish with the copy before it is drawn.
            ip.end();
            p->drawImage(target, copy);
        } else {
            p->drawImage(target, picture);
        }
    } else if (!b.emoji.isEmpty()) {
        QFont font = Theme::instance().font(qMax(8, int(std::lround(0.8 * size))), 400);
        font.setFamilies({Theme::emojiFamily()});
        p->setFont(font);
        p->setPen(Theme::instance().text);
        p->drawText(target, Qt::AlignCenter, b.emoji);
    }
    p->setOpacity(1);
}

// Each case turns t into a local 0 to 1 life, offset by the particle's delay or index, and draws
// only strictly inside it. A break leaves the switch, not the loop, so a particle not yet born
// does not hold up the rest. Cases that set a pen put NoPen back, or the next shapes would be
// outlined.
void ReactionBursts::paintMood(QPainter *p, const Burst &b, double t, QPointF hold)
{
    const double cx = hold.x(), cy = hold.y();
    p->setPen(Qt::NoPen);
    for (int i = 0; i < b.particles.size(); ++i) {
        const Particle &q = b.particles.at(i);
        const double side = (i % 2) ? 1.0 : -1.0;
        const double ca = std::cos(q.angle), sa = std::sin(q.angle);
        switch (b.category) {
        case 0: {
            const double v = 2 * (t - (0.35 * q.delay + 0.16));
            if (v <= 0 || v >= 1)
                break;
            const double M = 7 * q.size * (0.5 * v + 0.6);
            const double x = cx + 30 * q.distance * ca + 9 * std::sin(2 * M_PI * v + 3 * q.spin);
            const double y = cy - 8 - 120 * v * q.distance;
            QPainterPath heart(QPointF(x, y + 0.9 * M));
            heart.cubicTo(QPointF(x - 1.6 * M, y - 0.2 * M), QPointF(x - 0.7 * M, y - 1.3 * M), QPointF(x, y - 0.45 * M));
            heart.cubicTo(QPointF(x + 0.7 * M, y - 1.3 * M), QPointF(x + 1.6 * M, y - 0.2 * M), QPointF(x, y + 0.9 * M));
            p->fillPath(heart, rgb(q.colour, fade(v)));
            break;
        }
        case 1: {
            const double d = (t - (0.25 * q.delay + 0.18)) / 0.45;
            if (d <= 0 || d >= 1)
                break;
            const double V = (1 - 0.4 * d) * 6 * q.size;
            const QPointF c = QPointF(cx, cy) + (1 - (1 - d) * (1 - d)) * 88 * q.distance * QPointF(ca, sa);
            QPolygonF star;
            // Eight corners alternate between the full radius and 0.38 of it, giving a
            // four-pointed star.
            for (int k = 0; k < 8; ++k) {
                const double a = k * M_PI / 4 + d * q.spin * M_PI;
                const double rad = k % 2 == 0 ? V : 0.38 * V;
                star << c + QPointF(std::cos(a) * rad, std::sin(a) * rad);
            }
            p->setBrush(rgb(q.colour, fade(d)));
            p->drawPolygon(star);
            break;
        }
        case 2: {
            const double e = (t - (0.4 * q.delay + 0.2)) / 0.4;
            if (e <= 0 || e >= 1)
                break;
            p->save();
            // The linear term lifts the drop a little before the squared one pulls it down; at
            // distance 1 it is highest near e = 0.15.
            p->translate(cx + side * (70 * e * q.distance + 24), cy - 6 - 40 * e * q.distance + 130 * e * e);
            p->rotate(side * (50 * e + 20));
            p->fillPath(dropPath(5 * q.size), rgb(q.colour, fade(e)));
            p->restore();
            break;
        }
        case 3: {
            // Staggered by index rather than at random: the three rings start at 0.2, 0.36 and
            // 0.52, and the last ends at 0.97.
            const double g = (t - (0.16 * i + 0.2)) / 0.45;
            if (g <= 0 || g >= 1)
                break;
            p->setBrush(Qt::NoBrush);
            p->setPen(QPen(rgb(q.colour, 0.7 * (1 - g)), 3 * (1 - g)));
            p->drawEllipse(QPointF(cx, cy), 80 * g + 36, 80 * g + 36);
            p->setPen(Qt::NoPen);
            break;
        }
        case 4: {
            const double l = (t - (0.45 * q.delay + 0.18)) / 0.38;
            if (l <= 0 || l >= 1)
                break;
            p->save();
            // Distance lies in 0.6 to 1.0, so subtracting 0.8 centres the drops within 22 pixels
            // either side.
            p->translate(cx + 110 * (q.distance - 0.8), cy + 22 + 150 * l * l);
            p->fillPath(dropPath(5 * q.size), rgb(q.colour, fade(l)));
            p->restore();
            break;
        }
        case 5: {
            const double s = (t - (0.4 * q.delay + 0.2)) / 0.4;
            if (s <= 0 || s >= 1)
                break;
            const double radius = 12 * s * q.size + 5;
            p->setBrush(rgb(q.colour, 0.6 * fade(s)));
            p->drawEllipse(QPointF(cx + side * (16 * s * q.distance + 22), cy - 28 - 64 * s), radius, radius);
            break;
        }
        case 6: {
            const double w = (t - (0.12 * q.delay + 0.17)) / 0.62;
            if (w <= 0 || w >= 1)
                break;
            p->save();
            // Confetti is thrown upwards whatever the sign of sa, then the squared term brings it
            // down, ending below the hold point.
            p->translate(cx + 130 * q.distance * w * ca,
                         cy - 150 * q.distance * w * (0.6 + 0.4 * std::abs(sa)) + 280 * w * w);
            p->rotate(720 * w * q.spin);
            p->fillRect(QRectF(-2.5, -5, 5, 10), rgb(q.colour, fade(w)));
            p->restore();
            break;
        }
        case 7: {
            // The index modulo 3 forms three volleys, starting at 0.24, 0.43 and 0.62.
            const double A = (t - (0.19 * (i % 3) + 0.24)) / 0.2;
            if (A <= 0 || A >= 1)
                break;
            const double a = 1 - A;
            const double U = (1 - a * a) * 48 * q.distance + 34;
            const QPointF dir(ca, sa);
            p->setPen(QPen(rgb(q.colour, a), 2.4, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(QPointF(cx, cy) + U * dir, QPointF(cx, cy) + (U + 9 * a) * dir);
            p->setPen(Qt::NoPen);
            break;
        }
        default: {
            const double F = 2 * (t - (0.2 * q.delay + 0.18));
            if (F <= 0 || F >= 1)
                break;
            p->save();
            p->translate(QPointF(cx, cy) + (1 - (1 - F) * (1 - F)) * 84 * q.distance * QPointF(ca, sa));
            p->rotate(40 * q.spin * F);
            // Small copies of the emoji itself serve as particles, so custom pictures scatter too.
            drawEmoji(p, b, QPointF(0, 0), (1 - 0.3 * F) * 18 * q.size, fade(F), 0);
            p->restore();
            p->setPen(Qt::NoPen);
            break;
        }
        }
    }
}
