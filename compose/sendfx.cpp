#include "compose/sendfx.h"

#include "core/clock.h"
#include "services/images.h"
#include "ui/emoji.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator64>
#include <QWidget>

#include <cmath>

namespace {

// The transparent layer over a window on which bursts are drawn. It never takes a click: the
// window below keeps working while particles fly.
class EffectLayer : public QWidget
{
public:
    struct Particle
    {
        QPointF velocity; // pixels per second
        double spin = 0;
        double size = 20;
        double delay = 0; // ms
    };
    struct Burst
    {
        QImage picture;
        QPointF centre;
        qint64 start = 0;
        QList<Particle> particles;
    };

    explicit EffectLayer(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("sendfxLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        timer = new Timer(this);
        timer->setInterval(16);
        connect(timer, &Timer::timeout, this, [this] {
            update();
            if (bursts.isEmpty()) {
                timer->stop();
                hide();
            }
        });
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

    static EffectLayer *of(QWidget *window)
    {
        for (QObject *child : window->children())
            if (auto *layer = dynamic_cast<EffectLayer *>(child))
                return layer;
        return new EffectLayer(window);
    }

    void add(const QImage &picture, QPointF centre)
    {
        Burst b;
        b.picture = picture;
        b.centre = centre;
        b.start = Clock::instance().monotonicMs();
        auto *random = QRandomGenerator64::global();
        const int count = 14;
        for (int i = 0; i < count; ++i) {
            Particle p;
            const double angle = -M_PI / 2 + (random->generateDouble() - 0.5) * 2.4 + (i - count / 2) * 0.06;
            const double speed = 260 + 240 * random->generateDouble();
            p.velocity = QPointF(std::cos(angle) * speed, std::sin(angle) * speed);
            p.spin = (random->generateDouble() - 0.5) * 540;
            p.size = 16 + 16 * random->generateDouble();
            p.delay = 80 * random->generateDouble();
            b.particles.append(p);
        }
        bursts.append(b);
        setGeometry(parentWidget()->rect());
        show();
        raise();
        timer->start();
    }

    QList<Burst> bursts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        const qint64 now = Clock::instance().monotonicMs();
        for (qsizetype i = bursts.size() - 1; i >= 0; --i)
            if (now - bursts.at(i).start > life || now < bursts.at(i).start)
                bursts.removeAt(i);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Burst &b : std::as_const(bursts)) {
            for (const Particle &q : b.particles) {
                const double t = (now - b.start - q.delay) / 1000.0;
                if (t <= 0)
                    continue;
                const double fade = qBound(0.0, 1.0 - t * 1000.0 / (life - q.delay), 1.0);
                const QPointF pos = b.centre + q.velocity * t + QPointF(0, 620 * t * t);
                p.save();
                p.setOpacity(fade);
                p.translate(pos);
                p.rotate(q.spin * t);
                const double s = q.size * (0.6 + 0.4 * fade);
                p.drawImage(QRectF(-s / 2, -s / 2, s, s), b.picture);
                p.restore();
            }
        }
    }

private:
    static constexpr qint64 life = 1000;
    Timer *timer = nullptr;
};

} // namespace

// A first form of the catalogue: none until the send effects land.
namespace sendfx {

std::optional<Effect> find(const QString &)
{
    return std::nullopt;
}

void play(QWidget *, const QString &, const QPoint &)
{
}

void burst(QWidget *widget, const QString &emoji, const QImage &image, const QPoint &globalPoint)
{
    if (!widget || !boolSetting("animations", true))
        return;
    QWidget *window = widget->window();
    const QImage picture = image.isNull() ? emojiImage(emoji) : image;
    if (!window || picture.isNull())
        return;
    EffectLayer::of(window)->add(picture, window->mapFromGlobal(globalPoint));
}

} // namespace sendfx
