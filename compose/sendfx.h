#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

// Send effects: the catalogue and the particle layer over a window.
namespace sendfx {

struct Effect
{
    QString emoji;
    QString title;
    bool vipOnly = false;
};

// The catalogue entry for that emoji (U+FE0F ignored on both sides), or none.
std::optional<Effect> find(const QString &emoji);
// Plays the catalogue effect at the global point over the widget's window ("animations" on only).
void play(QWidget *widget, const QString &emoji, const QPoint &globalPoint);
// A burst built from the emoji (or the image, when not null) at the global point.
void burst(QWidget *widget, const QString &emoji, const QImage &image, const QPoint &globalPoint);

} // namespace sendfx
