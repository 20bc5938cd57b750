#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// Send effects: the fixed catalogue of the send menu, ad-hoc bursts for any emoji (reactions),
// and the particle layer that plays both over a window.
namespace sendfx {

struct SendEffect
{
    enum Motion { Rise = 0, Confetti = 1, Rain = 2, Flame = 3, Snow = 4 };

    QString emoji;        // what a message carries as its send effect; the key of find()
    bool vip = false;     // offered only to users with VIP status
    int motion = Rise;    // a Motion
    QStringList particles;
    QStringList accents;
};

// The 24 effects in the send menu's order; built once.
const QList<SendEffect> &effects();
// The catalogue entry for that emoji (U+FE0F ignored on both sides, skin tones not), or null.
// The pointer lives as long as the process.
const SendEffect *find(const QString &emoji);
// A burst description for any emoji, catalogue or not; vip is always false.
SendEffect effectFor(const QString &emoji);

// Plays the catalogue effect from the global point over the widget's window ("animations" on only).
void play(QWidget *widget, const QString &emoji, const QPoint &globalPoint);
// A burst built from the emoji (or the image, when not null) at the global point.
void burst(QWidget *widget, const QString &emoji, const QImage &image, const QPoint &globalPoint);
// The picture of an emoji for particles and the send menu's strip, cached by text; null when the
// emoji has no picture.
QImage image(const QString &emoji);

} // namespace sendfx
