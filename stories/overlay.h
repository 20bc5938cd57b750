#pragma once

// The overlay of a story frame (stickers, strokes, texts, one animated effect and the
// whole-picture switch): its records, its JSON document, the 9:16 frame geometry and the painters
// that the viewer and the composer share, so a frame looks the same while composed and watched.
// Geometry is in frame units: x and points' x are fractions of the frame's width, y of its height;
// a sticker's scale and a stroke's width are fractions of the width, a text's scale of the height.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>

class QImage;
class QPainter;

namespace story {

struct Layer
{
    int kind = 0; // 0 sticker, 1 drawing (one stroke), 2 text
    double x = 0.5;
    double y = 0.5;
    double scale = 0.25;
    double rotation = 0; // radians, clockwise on screen
    QString url;
    QString text;
    QColor color = Qt::white;
    double width = 0.012;
    QList<QPointF> points;
};

struct Effect
{
    int kind = 0; // 0 none, 1 wave, 2 pulse, 3 glow, 4 shake, 5 neon
    double strength = 0.6;
    bool beat = true;
};

struct Overlay
{
    QList<Layer> layers;
    Effect effect;
    bool fit = false;
};

// What the composer lets a user make; documents from other people are held to the same ranges.
namespace limits {
inline constexpr double stickerScaleMin = 0.05, stickerScaleMax = 1.5;
inline constexpr double textScaleMin = 0.02, textScaleMax = 0.2;
inline constexpr double strokeWidthMin = 0.002, strokeWidthMax = 0.03;
inline constexpr int maxLayers = 100;
inline constexpr int maxPointsPerStroke = 2000;
inline constexpr int maxPoints = 8000;
inline constexpr int maxTextLength = 500;
inline constexpr int maxTextTotal = 1000; // characters over all texts of a frame
// Summed length of all strokes in frame widths: what bounds the area a paint has to cover.
inline constexpr double maxStrokeLength = 60;
inline constexpr int maxUrlLength = 2048;
} // namespace limits

// What a frame's layers leave of the caps above, in the reader's own counting, so the composer
// stops where a viewer's reader would cut. except: a layer left out of the count (the text being
// edited).
struct Room
{
    int layers = 0;
    int points = 0;
    double strokeLength = 0; // in frame widths
    int textCharacters = 0;
};
Room roomLeft(const QList<Layer> &layers, int except = -1);
// The length a stroke gains from a to b, in frame widths (a frame is 16/9 widths tall).
double strokeStep(const QPointF &a, const QPointF &b);

Overlay parseOverlay(const QString &json);
QString overlayJson(const QList<Layer> &layers, const Effect &effect, bool fit);

QString effectKey(int kind);
QString effectTitle(int kind);
QColor parseColor(const QString &text, const QColor &fallback);
QString colorHex(const QColor &color);

// The largest 9:16 rectangle inside the area, centred.
QRectF frameRect(const QRectF &area);
// The smallest 9:16 rectangle covering the area, centred.
QRectF coverRect(const QRectF &area);

double effectLevel(const Effect &effect, qint64 elapsedMs, const QByteArray &envelope, int musicStartMs);
QTransform effectTransform(int kind, double level, double seconds, const QRectF &frame);

void paintMedia(QPainter &painter, const QRectF &frame, const QImage &image, bool fit, const QTransform &transform);
void paintEffect(QPainter &painter, int kind, double level, double seconds, const QRectF &frame);
void paintLayers(QPainter &painter, const QRectF &frame, const QList<Layer> &layers, const Layer *selected);
// Where a drawing of the layers in steps stands: the layer (strokes are drawn in a first pass
// over the list, the rest in a second, counted on from the list's size) and, within a stroke,
// the point its next piece starts at.
struct LayerProgress
{
    int step = 0;
    qsizetype point = 0;
};
// The same drawing in steps, going on from progress: before each further piece of a stroke or
// each further layer it asks `enough` whether to stop there. True once everything is drawn. A
// crowded overlay is then drawn over several paints.
bool paintLayersFrom(QPainter &painter, const QRectF &frame, const QList<Layer> &layers, const Layer *selected,
                     LayerProgress &progress, const std::function<bool()> &enough);
// Rounds the corners of a frame painted under a plain rectangular clip by painting what lies
// outside the rounded shape in the colour around it (a rounded clip path costs a paint more
// than everything drawn inside it).
void paintCorners(QPainter &painter, const QRectF &frame, double radius, const QColor &outside);

} // namespace story
