#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The program's single-colour icons (":/icons/<name>.svg"), always drawn tinted.
QPixmap iconPixmap(const QString &name, int size, const QColor &colour, double ratio);
// Draws the icon as a square centred in rect, rendered at twice its size or finer.
void paintIcon(QPainter *painter, const QRectF &rect, const QString &name, const QColor &colour);
// For buttons and menu actions: the normal tint, and the active tint under the mouse.
QIcon tintedIcon(const QString &name, const QColor &normal, const QColor &active = QColor());
// The program's own icon for the window and the tray, at the sizes in ":/appicon".
QIcon appIcon();
// Entries in the tinted-pixmap cache (for tests).
int iconCacheSize();
