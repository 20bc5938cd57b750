#pragma once

#include "messages/messageview.h"

#include <QList>
#include <QPointF>
#include <QString>

class QPainter;
class QWidget;
class Timer;

// The layer over the message view that plays reaction bursts: the big emoji flying out of its
// chip with particles of its mood, and the ring with sparks of a paid reaction. Painted last by
// the view; one 16 ms timer serves all bursts and stops when none is left.
class ReactionBursts
{
public:
    struct Particle
    {
        double angle = 0;
        double distance = 1;
        double size = 1;
        double delay = 0;
        int colour = 0xFFFFFF;
        double spin = 0;
    };
    struct Burst
    {
        QString key;
        QString emoji;
        QString customUrl;
        int category = 8;
        bool fresh = false;
        bool paid = false;
        qint64 start = 0;
        QList<Particle> particles;
        QList<Particle> sparks;
        QPointF centre;
    };

    explicit ReactionBursts(QWidget *host);
    ~ReactionBursts();

    void start(const QString &key, const QString &emoji, const QString &customUrl, bool fresh, bool paid,
               QPointF centre);
    bool running(const QString &key) const;
    void follow(const QString &key, QPointF centre);
    ChipScale chipScale(const QString &key) const;
    void paint(QPainter *painter);
    bool isEmpty() const { return bursts.isEmpty(); }
    const QList<Burst> &list() const { return bursts; }

    static int categoryOf(const QString &emoji);

private:
    qint64 now() const;
    void paintRing(QPainter *p, const Burst &b, double t);
    void paintFlying(QPainter *p, const Burst &b, double t);
    void paintMood(QPainter *p, const Burst &b, double t, QPointF hold);
    void drawEmoji(QPainter *p, const Burst &b, QPointF centre, double size, double opacity, double tint);

    QWidget *host = nullptr;
    QList<Burst> bursts;
    Timer *timer = nullptr;
};
