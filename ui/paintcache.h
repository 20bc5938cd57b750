#pragma once

// Pictures of what list rows draw again and again (lines of text, badges, labels), kept so that a
// repaint blits instead of shaping and rasterising anew.

#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <functional>

class QColor;
class QFont;
class QImage;
class QRegion;
class QPainter;

// Draws what render paints inside area (in the painter's coordinates) from a kept picture, made by
// render on first use. The picture keeps the sub-pixel offset of area on the device, so glyphs
// fall on the same sub-pixel positions as when drawn directly. key names everything the drawing
// depends on besides the painter's font, pen and the size and offset of area. Returns false,
// and draws nothing, where a picture would not look the same as drawing directly (a device that
// is not a raster image, a transform beyond whole-pixel moves, opacity, another composition mode):
// the caller then draws directly. Text drawn into a transparent picture is smoothed as on any
// transparent image, which can differ from text drawn straight onto an opaque window; so an
// opaque device only gets pictures when onOpaque says that is what the caller wants.
bool drawCachedPicture(QPainter *painter, const QRectF &area, const QString &key,
                       const std::function<void(QPainter *)> &render, bool onOpaque = false);

// Where to draw a picture made at the device's pixel ratio so that its corner, at in the painter's
// coordinates, lands on the nearest whole device pixel, halves rounded up on either side of the
// device's origin. The raster engine and qRound round halves away from zero: a picture drawn
// straight onto a widget above its top would land a pixel apart from the same picture drawn into
// a kept picture of its row and copied there by whole pixels. Where the painter turns or shears,
// at as it is.
QPointF onWholeDevicePixels(const QPainter *painter, QPointF at);

// Whether the painter draws untransformed but for a move, at ratio device pixels to a logical
// one: what it is given lands on the device as it stands, only scaled.
bool drawsUpright(const QPainter *painter, qreal ratio);

// The smallest whole number of logical pixels that is also a whole number of device pixels at
// that ratio (1 at 100 % and 200 %, 2 at 150 %, 4 at 125 %); 0 when there is none worth using.
// Kept pictures stand on such steps, to land on the very device pixels a direct draw covers.
int wholeStep(double ratio);

// A premultiplied colour scaled by alpha / 255, as when blending it at that coverage.
QRgb scaledBy(QRgb premultiplied, uint alpha);

// The rectangle, in logical pixels from the corner of a premultiplied 32-bit image, that holds
// every pixel of it that is not fully transparent, rounded out to whole logical pixels; empty when
// the image is all transparent.
QRect paintedBounds(const QImage &image);

// A premultiplied 32-bit layer with no see-through pixel within shown (in its logical pixels:
// the part of it that is ever drawn), kept as opaque pixels: drawn, those are copied as they
// stand, where a layer that may hold alpha is blended pixel by pixel. Outside shown its pixels
// become opaque black. One that holds any alpha within shown is left as it is.
void keepOpaqueIfSolid(QImage &layer, const QRect &shown);

// An antialiased circle's outline of that width in that colour, for what is drawn again at every
// frame of an animation. Qt fills an antialiased outline this size span by span on its thread
// pool, which wakes several threads for each; this one is worked out pixel by pixel into a
// picture of its own and copied in a line at a time. Where the painter turns or shears, or for an
// outline hundreds of pixels across, Qt draws it.
void strokeCircle(QPainter *painter, QPointF centre, double radius, double width, const QColor &colour);

// Copies the image with its corner at at, one rectangle of region at a time: on whole device
// pixels as a piece of the image, otherwise under a clip of its own, and leaves the painter
// unclipped. Through a clip of any other shape Qt blends an image span by span and hands the
// spans to its thread pool, a wake-up of its threads for every copy.
void copyRectByRect(QPainter *painter, const QPointF &at, const QImage &image, const QRegion &region);

// Appends value to a picture's key as four UTF-16 units: formatting numbers as text costs more
// than the drawing a kept picture saves.
void putKey(QString &key, qint64 value);

// Forgets every kept picture (after a theme change, or when pictures drawn into them arrived).
void clearCachedPictures();

// What the kept pictures and the kept texts (layouts, measured and cut labels) hold, in bytes,
// and the limits they stay within whatever the scale.
struct PaintCacheUse
{
    qint64 pictureBytes = 0;
    qint64 pictureLimit = 0;
    qint64 textBytes = 0;
    qint64 textLimit = 0;
};
PaintCacheUse paintCacheUse();

// QFontMetricsF::horizontalAdvance of a short label (a time, a count), remembered: lists measure
// the same few labels on every repaint.
double labelAdvance(const QFont &font, const QString &text);

// Draws text as QPainter::drawText(rect, flags, text) does, for plain text aligned left, right or
// centred, on one line or wrapped at words (Qt::TextWordWrap, not aligned right), from a layout of
// it kept per font, width and text: a list drawing the same names, times and captions on every
// repaint then shapes each once. Texts and flags of other kinds (line breaks, tabs, mnemonics,
// right-to-left painters) are drawn by drawText.
void drawTextLine(QPainter *painter, const QRectF &rect, int flags, const QString &text);

// The height QFontMetricsF(font).boundingRect(rect, Qt::TextWordWrap, text) gives for a rect of
// that width and room enough, from the layout drawTextLine keeps for it.
double wrappedTextHeight(const QFont &font, double width, const QString &text);

// QFontMetricsF::elidedText(text, mode, width), which returns a text that fits as it is: measured
// first with labelAdvance, so that only a text too wide is shaped again to be cut.
QString elidedLabel(const QFont &font, const QString &text, double width, Qt::TextElideMode mode = Qt::ElideRight);

// QFont::key() of the fonts a list uses, remembered (building the key costs more than the
// lookups it serves).
QString fontKey(const QFont &font);
