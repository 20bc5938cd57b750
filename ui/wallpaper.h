#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// A chat background: a soft four-colour gradient with the doodle tile over it, per look.
struct WallpaperPreset {
    QString key;
    QString title;
    QList<QColor> light;
    QList<QColor> dark;
};

const QList<WallpaperPreset> &wallpaperPresets();
QImage wallpaperGradient(const WallpaperPreset &preset, bool dark);
QPixmap doodlePattern(int size, bool dark);
void paintWallpaper(QPainter *painter, const QRectF &rect, const QString &key, int doodleSize);
void paintChatWallpaper(QPainter *painter, const QRectF &rect, const QString &key);
void paintWallpaperPreview(QPainter *painter, const QRectF &rect, const QString &key);
// Starts making the previews' doodle tile on a worker thread, for a page about to show them.
void prepareWallpaperPreviews();
