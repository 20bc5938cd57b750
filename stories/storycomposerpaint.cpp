// How the story composer draws itself: the canvas with the current frame, its effect, layers,
// caption and hints, and the strip of frames under it.
#include "stories/storycomposer.h"

#include "core/clock.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

namespace {

// Lays out and paints the canvas and the strip from the composer's state. canvasRect and thumbRect
// are computed anew from the widget size and frame count, and the mouse handlers use the same
// functions, so what is drawn and what is hit agree. Two caches keep repaints cheap: canvasPicture
// holds one scaled picture for the current frame, and stripTile's result is stored in the frame
// itself. paintEvent fills both on demand and also keeps the side panel in place and starts the
// effect timer.
QPainterPath rounded(const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

QRectF StoryComposer::canvasRect() const
{
    // The 448 is a 24 margin, a 24 gap and the 400 that sideGeometry reserves. The 166 is 24
    // above, 20 to the strip, 96 for a tile and 26 for the summary line below it.
    return story::frameRect(QRectF(24, 24, width() - 448, height() - 166));
}

// Index frames.size() is valid and gives the "plus" tile. The row is centred under the canvas: two
// frames make three tiles and two gaps, 3 × 54 + 2 × 10 = 182, so it starts 91 left of the centre.
// Adding or removing a frame moves the whole row.
QRectF StoryComposer::thumbRect(int index) const
{
    const QRectF r = canvasRect();
    const double n = double(frames.size());
    const double c = r.center().x();
    return QRectF(c - ((n + 1) * 54 + n * 10) / 2 + index * 64, r.bottom() + 20, 54, 96);
}

// The highlight of the current frame is left out, so switching frames does not spoil the stored
// tile. Code that changes thumb has to clear tile, since paintEvent compares only size and pixel
// ratio.
QImage StoryComposer::stripTile(const Frame &frame, const QSizeF &size) const
{
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels: 54 × 96 at ratio 2 becomes 108 × 192, while the ratio set on the
    // image lets the painting below stay in logical units.
    QImage tile((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    tile.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, which would show outside the rounded corners.
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF T(QPointF(), size);
    p.save();
    p.setClipPath(rounded(T, 8));
    p.fillRect(T, QColor(40, 42, 48));
    story::paintMedia(p, T, frame.thumb, false, QTransform());
    // Drops the rounded clip so that the frame line and close mark are not cut by it.
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRoundedRect(T.adjusted(1, 1, -1, -1), 8, 8);
    const QRectF C(T.right() - 20, T.top() + 2, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawEllipse(C);
    paintIcon(&p, C.adjusted(3, 3, -3, -3), QStringLiteral("close"), Qt::white);
    return tile;
}

QRect StoryComposer::sideGeometry() const
{
    return QRectF(width() - 400, 24, 376, height() - 48).toRect();
}

// Returns a reference to the frame's own image or to the shared cache, so use it before the next
// call. The key is serial, size and fit; the serial rather than the index keeps it right when
// frames move in the list.
const QImage &StoryComposer::canvasPicture(const Frame &frame, const QRectF &area)
{
    if (frame.image.isNull())
        return frame.image;
    if (canvasSerial != frame.serial || canvasSize != area.size() || canvasFit != frame.fit || canvasImage.isNull()) {
        // A 4000 × 3000 picture on a 360 × 640 canvas becomes 853 × 640 when it fills the canvas
        // and 360 × 270 when shown whole.
        const QSize wanted = QSizeF(frame.image.size())
                                 .scaled(area.size(), frame.fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding)
                                 .toSize();
        // Only shrinks. A smaller picture is kept as it is, which costs no copy because QImage
        // shares its data.
        canvasImage = wanted.width() < frame.image.width()
                          ? frame.image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          : frame.image;
        canvasSerial = frame.serial;
        canvasSize = area.size();
        canvasFit = frame.fit;
    }
    return canvasImage;
}

void StoryComposer::paintEvent(QPaintEvent *)
{
    // Starting the timer while painting covers all the ways an effect can come into view, be it a
    // change of kind or of frame.
    if (const Frame *f = currentFrame(); f && f->effect.kind != 0 && !tick->isActive())
        tick->start();
    side->setGeometry(sideGeometry());
    const Theme &theme = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Opaque, so that a frame repaints this widget alone and not the window under it (at the
    // near-full dimming the window's own picture hardly showed through anyway).
    const QColor background(10, 12, 16);
    p.fillRect(rect(), background);

    const QRectF R = canvasRect();
    p.save();
    p.setClipRect(R);
    p.fillRect(R, QColor(24, 26, 30));
    if (const Frame *f = currentFrame()) {
        // One reading in milliseconds serves the level, the transform and the overlay, so they
        // belong to the same moment.
        const qint64 t = elapsed();
        const double level = story::effectLevel(f->effect, t, QByteArray(), 0);
        const QTransform transform = f->effect.kind == 0 ? QTransform() : story::effectTransform(f->effect.kind, level, t / 1000.0, R);
        story::paintMedia(p, R, canvasPicture(*f, R), f->fit, transform);
        if (f->effect.kind != 0)
            story::paintEffect(p, f->effect.kind, level, t / 1000.0, R);
        if (textEdit && textEdit->isVisible()) {
            QList<story::Layer> shown = f->layers;
            // The edited text is left out of a copy of the list, otherwise it would show behind
            // the editor. The frame's own layers stay untouched.
            if (editing >= 0 && editing < shown.size())
                shown.removeAt(editing);
            story::paintLayers(p, R, shown, nullptr);
            p.fillRect(R, QColor(0, 0, 0, 120));
        } else {
            // The range check matters: selected is -1 when nothing is picked, and then no layer is
            // marked.
            story::paintLayers(p, R, f->layers, selected >= 0 && selected < f->layers.size() ? &f->layers.at(selected) : nullptr);
        }
        if (f->isVideo) {
            const QRectF badge(R.left() + 12, R.top() + 12, 64, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawRoundedRect(badge, 12, 12);
            p.setPen(Qt::white);
            p.setFont(theme.font(12, 600));
            p.drawText(badge, Qt::AlignCenter, QStringLiteral("▶ ") + durationText(frameDuration(*f)));
        }
        const QString text = caption->text();
        // A caption of blanks alone draws neither text nor shade. The text is aligned to the
        // bottom, so further lines grow upwards into the gradient.
        if (!text.trimmed().isEmpty()) {
            QLinearGradient g(QPointF(R.left(), R.bottom()), QPointF(R.left(), R.bottom() - 140));
            g.setColorAt(0, QColor(0, 0, 0, 200));
            g.setColorAt(1, QColor(0, 0, 0, 0));
            p.fillRect(QRectF(R.left(), R.bottom() - 140, R.width(), 140), g);
            p.setPen(Qt::white);
            p.setFont(theme.font(16, 600));
            p.drawText(R.adjusted(16, 0, -16, -22), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap, text);
        }
        if (drawing) {
            const QRectF pill(R.center().x() - 70, R.top() + 12, 140, 26);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawRoundedRect(pill, 13, 13);
            p.setPen(Qt::white);
            p.setFont(theme.font(12, 600));
            p.drawText(pill, Qt::AlignCenter, QStringLiteral("Рисуйте мышью"));
        }
    } else {
        p.setPen(QColor(255, 255, 255, 160));
        p.setFont(theme.font(15, 400));
        p.drawText(R.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Выберите снимки или видео — «+» внизу"));
    }
    p.restore();
    // Comes after the canvas content because it paints over the corners, in the same colour as the
    // surroundings.
    story::paintCorners(p, R, 14, background);

    // The strip's tiles are drawn once each: clipping ten rounded pictures costs a paint more
    // than the whole canvas.
    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < frames.size(); ++i) {
        Frame &f = frames[i];
        const QRectF T = thumbRect(i);
        // The tile is remade when the pixel ratio changes, for instance after the window moves to
        // another screen.
        if (f.tile.isNull() || f.tile.devicePixelRatio() != ratio || f.tile.size() != (T.size() * ratio).toSize())
            f.tile = stripTile(f, T.size());
        p.drawImage(T.topLeft(), f.tile);
        if (i == current) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme.accent, 2.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawRoundedRect(T.adjusted(1, 1, -1, -1), 8, 8);
        }
    }
    // With no frames this is the only tile and sits centred under the canvas.
    const QRectF P = thumbRect(int(frames.size()));
    p.setPen(QPen(QColor(255, 255, 255, 80), 1.5, Qt::DashLine));
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(P.adjusted(1, 1, -1, -1), 8, 8);
    paintIcon(&p, QRectF(P.center().x() - 12, P.center().y() - 12, 24, 24), QStringLiteral("plus"), Qt::white);
    if (frames.size() >= 2) {
        p.setPen(QColor(255, 255, 255, 150));
        p.setFont(theme.font(12, 400));
        p.drawText(QRectF(R.left(), P.bottom() + 2, R.width(), 18), Qt::AlignCenter,
                   QStringLiteral("%1 кадров — одна история, общая длина %2").arg(frames.size()).arg(durationText(totalDuration())));
    }
}
