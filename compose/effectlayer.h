#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QWidget>

class QPainter;
class Timer;

namespace sendfx {

// The click-through surface over one top-level window on which bursts fly. One per window,
// created hidden on the first burst; hidden again, its timer stopped, as soon as the burst is over.
// Only sendfx's own code and its tests and benchmarks reach it.
class Layer : public QWidget
{
public:
    struct Particle
    {
        QImage image;
        double x = 0, y = 0;   // start, window coordinates
        double vx = 0, vy = 0; // towards the target, px/s
        double size = 0;
        double delay = 0;      // s after the start before it shows
        double lifetime = 0;   // s after the delay
        double rotation = 0;   // degrees
        double spin = 0;       // degrees/s
        double phase = 0;      // radians, of the sway
        double fall = 0;       // extra px/s downwards (particles that start at the top edge)
        bool trail = false;
    };

    explicit Layer(QWidget *window);
    ~Layer() override;

    // The window's layer, made when needed; null for a null widget.
    static Layer *of(QWidget *widget);

    // Replaces the running burst. Null pictures are dropped; without a main picture or an area
    // the running burst goes on unchanged.
    void start(const QList<QImage> &mainImages, const QList<QImage> &accentImages, int motion,
               const QImage &centerImage, QPointF origin, QSizeF area);
    // Geometry over the window, raised, shown and ticking.
    void run();

    Particle spawn(const QImage &image, QPointF origin, bool accent) const;
    QPointF positionAt(const Particle &p, double t) const;
    void drawParticle(QPainter *painter, const Particle &p, QPointF pos, double size, double opacity, double t) const;
    // What the layer covers at that burst time (seconds), in its own coordinates.
    QRegion coverage(double T) const;
    // Seconds since the running burst started.
    double elapsed() const;
    // The tick: repaints what moved and ends the burst once nothing is left to show.
    void tick();
    bool ticking() const;

    QList<Particle> particles;
    QImage centerImage;
    QPointF origin;
    int motion = 1;
    qint64 startedAt = 0;
    double areaWidth = 0, areaHeight = 0;
    Timer *timer = nullptr;
    int ticks = 0; // timer ticks since the layer was made (tests, benchmarks)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Whether any particle is still waiting or alive at T.
    bool anyAlive(double T) const;
    void finishIfOver(double T);
    QRegion painted; // what the last frame covered, to be cleared on the next
};

} // namespace sendfx
