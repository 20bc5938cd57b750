#include "compose/effectlayer.h"

#include "compose/sendfx.h"
#include "core/clock.h"
#include "services/images.h"
#include "ui/emoji.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator64>

#include <cmath>

namespace {

constexpr int MainCount = 46;
constexpr int AccentCount = 16;
constexpr double FlightTime = 0.45;
// A main particle is at most 46 px; drawn at twice that for high-density screens.
constexpr int ParticlePixels = 96;

double uniform(double a, double b)
{
    const double f = double(QRandomGenerator64::global()->generate() >> 11) * (1.0 / 9007199254740992.0);
    return a + (b - a) * f;
}

double smooth(double u)
{
    return u * u * (3 - 2 * u);
}

bool animationsEnabled()
{
    return boolSetting("animations", true);
}

QHash<QWidget *, QPointer<sendfx::Layer>> &layers()
{
    static QHash<QWidget *, QPointer<sendfx::Layer>> table;
    return table;
}

// Pictures go into particles at the largest size a particle is drawn: a large custom picture is
// scaled once per burst, not once per particle and frame.
QList<QImage> usable(const QList<QImage> &images)
{
    QList<QImage> out;
    QHash<qint64, QImage> scaled;
    for (const QImage &image : images) {
        if (image.isNull())
            continue;
        if (image.width() <= ParticlePixels && image.height() <= ParticlePixels) {
            out.append(image);
            continue;
        }
        auto it = scaled.find(image.cacheKey());
        if (it == scaled.end())
            it = scaled.insert(image.cacheKey(), image.scaled(ParticlePixels, ParticlePixels, Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
        out.append(it.value());
    }
    return out;
}

} // namespace

namespace sendfx {

Layer::Layer(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("sendfxLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    timer = new Timer(this);
    timer->setInterval(16);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &Timer::timeout, this, &Layer::tick);
    window->installEventFilter(this);
}

Layer::~Layer() = default;

Layer *Layer::of(QWidget *widget)
{
    if (!widget || !widget->window())
        return nullptr;
    QWidget *window = widget->window();
    QPointer<Layer> &entry = layers()[window];
    if (!entry)
        entry = new Layer(window);
    return entry;
}

void Layer::start(const QList<QImage> &mainImages, const QList<QImage> &accentImages, int kind,
                  const QImage &center, QPointF at, QSizeF area)
{
    const QList<QImage> main = usable(mainImages);
    QList<QImage> accents = usable(accentImages);
    if (main.isEmpty() || !(area.width() > 0) || !(area.height() > 0))
        return;
    if (accents.isEmpty())
        accents = main;
    areaWidth = area.width();
    areaHeight = area.height();
    motion = kind;
    centerImage = center;
    origin = QPointF(qBound(0.08 * areaWidth, at.x(), 0.92 * areaWidth),
                     qBound(0.08 * areaHeight, at.y(), 0.92 * areaHeight));
    particles.clear();
    particles.reserve(MainCount + AccentCount);
    for (int i = 0; i < MainCount; ++i)
        particles.append(spawn(main.at(i % main.size()), origin, false));
    for (int i = 0; i < AccentCount; ++i)
        particles.append(spawn(accents.at(i % accents.size()), origin, true));
    startedAt = Clock::instance().monotonicMs();
}

void Layer::run()
{
    setGeometry(parentWidget()->rect());
    raise();
    show();
    // Whatever the previous burst left on screen goes with the next frame.
    update(painted);
    timer->start();
}

Layer::Particle Layer::spawn(const QImage &image, QPointF from, bool accent) const
{
    const double W = areaWidth, H = areaHeight;
    Particle p;
    p.image = image;
    p.size = accent ? uniform(10, 18) : uniform(24, 46);
    p.delay = uniform(0, 0.35);
    p.lifetime = uniform(1.7, 2.5);
    p.rotation = uniform(-25, 25);
    p.phase = uniform(0, 2 * M_PI);
    const double s = motion == SendEffect::Confetti ? 160 : motion == SendEffect::Snow ? 90 : 40;
    p.spin = uniform(-s, s);
    p.fall = 0;
    double edge = 0;
    if (motion == SendEffect::Rain) {
        p.trail = !accent;
        edge = 0.25;
    } else if (motion == SendEffect::Snow) {
        edge = 0.35;
    }
    if (edge > uniform(0, 1)) {
        p.delay += uniform(0.1, 0.6);
        p.x = uniform(0, W);
        p.vx = p.vy = 0;
        if (motion == SendEffect::Snow) {
            p.y = uniform(-0.1, 0.15) * H;
            p.lifetime *= 1.2;
            p.fall = uniform(0.06, 0.12) * H;
            p.trail = false;
        } else {
            p.y = uniform(-0.1, 0.1) * H;
            p.fall = uniform(0.1, 0.2) * H;
        }
    } else {
        const double tx = uniform(0.04, 0.96) * W;
        const double ty = uniform(0.04, 0.96) * H;
        p.x = from.x();
        p.y = from.y();
        p.vx = (tx - p.x) / FlightTime;
        p.vy = (ty - p.y) / FlightTime;
    }
    return p;
}

QPointF Layer::positionAt(const Particle &p, double t) const
{
    const double a = FlightTime * (1 - std::exp(-t / FlightTime));
    double x = p.x + a * p.vx;
    double y = p.y + a * p.vy + t * p.fall;
    const double late = std::max(t - 0.25, 0.0);
    switch (motion) {
    case SendEffect::Rise:
        x += 12 * std::sin(3.5 * t + p.phase);
        y += -40 * t;
        break;
    case SendEffect::Confetti:
        x += 14 * std::sin(3.5 * t + p.phase);
        y += 70 * late;
        break;
    case SendEffect::Rain:
        x += 6 * std::sin(3 * t + p.phase);
        y += 0.05 * areaHeight * late * late + 110 * late;
        break;
    case SendEffect::Flame:
        x += 9 * std::sin(6 * t + p.phase);
        y += -45 * t;
        break;
    case SendEffect::Snow:
        x += 24 * std::sin(1.8 * t + p.phase);
        y += 55 * late;
        break;
    default:
        break;
    }
    return {x, y};
}

void Layer::drawParticle(QPainter *painter, const Particle &p, QPointF pos, double size, double opacity,
                         double t) const
{
    if (opacity <= 0.01 || pos.y() < -size || pos.y() > areaHeight + 2 * size)
        return;
    painter->save();
    painter->setOpacity(qBound(0.0, opacity, 1.0));
    painter->translate(pos);
    painter->rotate(p.rotation + p.spin * t);
    painter->drawImage(QRectF(-size / 2, -size / 2, size, size), p.image);
    painter->restore();
}

double Layer::elapsed() const
{
    return (Clock::instance().monotonicMs() - startedAt) / 1000.0;
}

bool Layer::anyAlive(double T) const
{
    for (const Particle &p : particles)
        if (T - p.delay < p.lifetime)
            return true;
    return false;
}

void Layer::finishIfOver(double T)
{
    if (!particles.isEmpty() && T >= 1.1 && !anyAlive(T)) {
        particles.clear();
        centerImage = QImage();
    }
}

QRegion Layer::coverage(double T) const
{
    QRegion region;
    if (particles.isEmpty())
        return region;
    for (const Particle &p : particles) {
        const double t = T - p.delay;
        if (t < 0 || t / p.lifetime >= 1)
            continue;
        // Rotation grows the square by up to √2; the trail lies behind the particle on its path.
        const double half = p.size * 0.75 + 2;
        QRectF r(positionAt(p, t) - QPointF(half, half), QSizeF(2 * half, 2 * half));
        if (p.trail)
            r = r.united(QRectF(positionAt(p, std::max(0.0, t - 0.105)) - QPointF(half, half), r.size()));
        region += r.toAlignedRect();
    }
    if (!centerImage.isNull() && T < 1.1) {
        const double e = T / 1.1;
        const double side = 96 * 1.2;
        region += QRectF(origin.x() - side / 2, origin.y() - 40 - 70 * e - side / 2, side, side).toAlignedRect();
    }
    return region;
}

void Layer::tick()
{
    ++ticks;
    const double T = elapsed();
    finishIfOver(T);
    // Only the particles' squares are repainted (now and where the last frame drew): a
    // full-window update would make the whole window below paint again at 60 frames a second.
    const QRegion now = coverage(T);
    update(now + painted);
    painted = now;
    if (particles.isEmpty()) {
        timer->stop();
        hide();
    }
}

bool Layer::ticking() const
{
    return timer->isActive();
}

bool Layer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void Layer::paintEvent(QPaintEvent *)
{
    if (particles.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double T = elapsed();
    bool alive = false;
    for (const Particle &p : std::as_const(particles)) {
        const double t = T - p.delay;
        if (t < 0) {
            alive = true;
            continue;
        }
        const double life = t / p.lifetime;
        if (life >= 1)
            continue;
        alive = true;
        const double opacity = (1 - smooth(qBound(0.0, (life - 0.7) / 0.3, 1.0))) * std::min(t / 0.12, 1.0);
        const double scale = motion == SendEffect::Flame ? (0.82 + 0.18 * std::sin(26 * t + p.phase)) * (1 - 0.5 * life)
                                                         : std::min(0.4 + 4 * t, 1.0);
        if (p.trail) {
            for (int n = 3; n >= 1; --n) {
                const double tn = t - 0.035 * n;
                if (tn >= 0)
                    drawParticle(&painter, p, positionAt(p, tn), (1 - 0.12 * n) * scale * p.size,
                                 (4 - n) * 0.18 * opacity, t);
            }
        }
        drawParticle(&painter, p, positionAt(p, t), scale * p.size, opacity, t);
    }
    if (!centerImage.isNull() && T < 1.1) {
        const double e = T / 1.1;
        const double g = 4 * e - 1;
        const double pop = e < 0.25 ? g * g * (3.2 * g + 2.2) + 1 : 1;
        const double side = 96 * pop;
        const double opacity = std::max(0.0, 1 - smooth(qBound(0.0, (e - 0.6) / 0.4, 1.0)));
        if (side > 0 && opacity > 0) {
            painter.setOpacity(opacity);
            painter.drawImage(QRectF(origin.x() - side / 2, origin.y() - 40 - 70 * e - side / 2, side, side),
                              centerImage);
        }
    }
    if (!alive && T >= 1.1) {
        particles.clear();
        centerImage = QImage();
    }
}

} // namespace sendfx

namespace sendfx {

QImage image(const QString &emoji)
{
    static QHash<QString, QImage> cache;
    auto it = cache.constFind(emoji);
    if (it != cache.constEnd())
        return it.value();
    const QImage picture = emojiImage(emoji);
    cache.insert(emoji, picture);
    return picture;
}

void play(QWidget *widget, const QString &emoji, const QPoint &globalPoint)
{
    const SendEffect *effect = find(emoji);
    if (!effect || !animationsEnabled())
        return;
    Layer *layer = Layer::of(widget);
    if (!layer)
        return;
    QList<QImage> main, accents;
    for (const QString &e : effect->particles)
        main.append(image(e));
    for (const QString &e : effect->accents)
        accents.append(image(e));
    QWidget *window = layer->parentWidget();
    layer->start(main, accents, effect->motion, image(effect->emoji), QPointF(window->mapFromGlobal(globalPoint)),
                 QSizeF(window->size()));
    layer->run();
}

void burst(QWidget *widget, const QString &emoji, const QImage &picture, const QPoint &globalPoint)
{
    if (!animationsEnabled())
        return;
    Layer *layer = Layer::of(widget);
    if (!layer)
        return;
    const SendEffect effect = effectFor(emoji);
    QList<QImage> main, accents;
    if (picture.isNull()) {
        for (const QString &e : effect.particles)
            main.append(image(e));
    } else {
        main.append(picture);
    }
    for (const QString &e : effect.accents)
        accents.append(image(e));
    QWidget *window = layer->parentWidget();
    layer->start(main, accents, effect.motion, QImage(), QPointF(window->mapFromGlobal(globalPoint)),
                 QSizeF(window->size()));
    layer->run();
}

} // namespace sendfx
