/*
 * Shows pictures in a child widget laid over the whole window; index and url select the current
 * one, zoom and pan place it. loadFull hands a local file to the thread pool and the watcher
 * stores the result in full and reduced, while other urls come from the shared Images cache at
 * paint time. The mouse, wheel and key handlers change this state and ask for a repaint, and
 * paintEvent draws the picture through the pixmap kept by paintScaled. Painting and hit testing
 * share the same rect functions, so a button reacts exactly where it is drawn.
 */
#include "chat/imageviewer.h"
#include "core/accountsession.h"

#include "core/clock.h"
#include "services/downloads.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>

#include <memory>

namespace {

QImage readFull(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // Converted here, on the worker, to the format QPainter blends fastest, so that painting does
    // not pay for it. A failed read stays null.
    if (!image.isNull())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// A copy of the window's size: the fitted view scales from it, far cheaper (and, with area
// averaging, finer) than from a camera-sized original.
QImage reducedCopy(const QImage &image, QSize screen)
{
    const QSize room = screen;
    // A null result means the original already fits and no second copy is worth its memory.
    if (image.isNull() || (image.width() <= room.width() && image.height() <= room.height()))
        return QImage();
    // For example, 6000 x 4000 for a 1920 x 1080 window becomes 1620 x 1080.
    return image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void paintSaveButton(QPainter &p, const QRectF &r, bool hovered)
{
    QPainterPath path;
    path.addRoundedRect(r, 19, 19);
    p.fillPath(path, QColor(255, 255, 255, hovered ? 85 : 40));
    const QFont font = Theme::instance().font(14, 600);
    const QString text = QStringLiteral("Сохранить");
    const double t = QFontMetricsF(font).horizontalAdvance(text);
    // Centres icon and label as one group: 20 for the icon, 6 for the gap, then the text. A label
    // 70 wide makes a group of 96, which starts 16 from the left edge of the 128 wide button.
    const double x = r.center().x() - (t + 26) / 2;
    paintIcon(&p, QRectF(x, r.center().y() - 10, 20, 20), QStringLiteral("download"), Qt::white);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + 26, r.top(), t + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void paintRoundButton(QPainter &p, const QRectF &r, bool hovered)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, hovered ? 85 : 40));
    p.drawEllipse(r);
}

} // namespace

// Returns null without an anchor or pictures. An index out of range is clamped: with three urls, 7
// opens the last and -1 the first. The viewer deletes itself on close, so a caller that keeps the
// pointer has to guard it.
ImageViewer *ImageViewer::open(QWidget *anchor, const QStringList &urls, int index)
{
    if (!anchor || urls.isEmpty())
        return nullptr;
    QWidget *window = anchor->window();
    auto *viewer = new ImageViewer(window, urls, std::clamp(index, 0, int(urls.size()) - 1));
    AccountSession::adopt(viewer);
    viewer->setGeometry(window->rect());
    viewer->show();
    viewer->raise();
    // Without the focus, Esc and the arrow keys would not reach keyPressEvent.
    viewer->setFocus(Qt::OtherFocusReason);
    return viewer;
}

ImageViewer *ImageViewer::openOne(QWidget *anchor, const QString &url)
{
    return open(anchor, QStringList{url}, 0);
}

// Expects a valid position in a non-empty list, as open ensures; list.at does not tolerate any
// other.
ImageViewer::ImageViewer(QWidget *window, const QStringList &list, int at)
    : QWidget(window), urls(list), index(at), url(list.at(at))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::WheelFocus);
    // Hover highlights need move events while no button is held.
    setMouseTracking(true);
    window->installEventFilter(this);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(&fullWatcher, &QFutureWatcher<QImage>::finished, this, [this] {
        // Both results must be there before either is taken. A null reduced copy still counts as a
        // result, so small pictures pass too.
        if (fullWatcher.future().resultCount() > 1) {
            full = fullWatcher.future().resultAt(0);
            reduced = fullWatcher.future().resultAt(1);
            update();
        }
    });
    // Each wheel turn or drag move restarts this timer; while it runs, paintScaled uses the quick
    // scale.
    settle = new Timer(this);
    settle->setSingleShot(true);
    settle->setInterval(150);
    connect(settle, &Timer::timeout, this, [this] {
        // No picture that is not null has the cache key 0, so the next paint is forced to scale
        // again, this time smoothly.
        scaledSource = 0;
        update();
    });
    loadFull();
}

ImageViewer::~ImageViewer() = default;

// Reads url, so url has to be set before the call. The old picture is dropped first, otherwise it
// would be shown under the new index.
void ImageViewer::loadFull()
{
    full = QImage();
    reduced = QImage();
    scaledSource = 0;
    const QUrl u(url, QUrl::TolerantMode);
    // Only a local file the program may show (the user's own pending picture) is read here; a
    // network picture comes from the shared cache like everywhere else.
    localFile = u.isLocalFile() && isFetchableMedia(u);
    if (!localFile)
        return;
    // QPromise cannot be copied; the shared pointer lets the task hold it and keeps it alive until
    // the worker is done.
    auto promise = std::make_shared<QPromise<QImage>>();
    // The watcher follows one future at a time: after a quick step to another picture, the result
    // of the earlier read is no longer delivered and cannot replace the newer one.
    fullWatcher.setFuture(promise->future());
    promise->start();
    const QSize screen = parentWidget() ? parentWidget()->size() : QSize(1920, 1080);
    // The task captures only values and the promise, never the viewer, which may be closed and
    // deleted while the file is still being decoded.
    QThreadPool::globalInstance()->start([promise, path = u.toLocalFile(), screen] {
        const QImage image = readFull(path);
        promise->addResult(image, 0);
        promise->addResult(reducedCopy(image, screen), 1);
        promise->finish();
    });
}

QImage ImageViewer::image() const
{
    // A local file is read by the worker alone: the shared cache would decode it on this thread.
    if (!full.isNull() || localFile)
        return full;
    return Images::instance()->get(url);
}

// Shrinks the picture to the window less 80 across and 120 down, then applies zoom and centres it
// with pan added. A 2000 x 1000 picture in a 1280 x 720 viewer fits as 1200 x 600; at zoom 2 it is
// 2400 x 1200 with its corner at (-560, -240).
QRectF ImageViewer::placeImage(QSizeF size, QSizeF viewer, double zoom, QPointF pan)
{
    if (size.isEmpty())
        return {};
    const QSizeF box(viewer.width() - 80, viewer.height() - 120);
    // A window smaller than the margins would give a negative box; expandedTo keeps it at least 1
    // x 1.
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    size *= zoom;
    return QRectF(QPointF((viewer.width() - size.width()) / 2 + pan.x(), (viewer.height() - size.height()) / 2 + pan.y()),
                  size);
}

QRectF ImageViewer::imageRect() const
{
    const QImage img = image();
    if (img.isNull())
        return {};
    return placeImage(img.size(), size(), zoom, pan);
}

// Computed from the current size on each call, so nothing needs updating on resize. In a window
// 1280 wide this button spans 1074 to 1202 and the close button 1220 to 1258.
QRectF ImageViewer::saveRect() const { return QRectF(width() - 206, 18, 128, 38); }
QRectF ImageViewer::closeRect() const { return QRectF(width() - 60, 18, 38, 38); }
QRectF ImageViewer::previousRect() const { return QRectF(20, height() / 2 - 26, 52, 52); }
QRectF ImageViewer::nextRect() const { return QRectF(width() - 72, height() / 2 - 26, 52, 52); }

void ImageViewer::step(int delta)
{
    const int target = index + delta;
    // Paging stops at both ends and does not wrap round; the current picture keeps its zoom and
    // offset then.
    if (target < 0 || target >= urls.size())
        return;
    index = target;
    url = urls.at(target);
    zoom = 1;
    pan = QPointF();
    loadFull();
    update();
}

bool ImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes the resize: the event goes on to the window as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// Returns 1 for save, 2 for close, 3 for previous, 4 for next and 0 for none; paintEvent compares
// hoverZone with the same numbers. An arrow counts only if there is a picture to go to: at the
// first of three, 3 is never returned.
int ImageViewer::zoneAt(QPointF pos) const
{
    const bool several = urls.size() > 1;
    if (saveRect().contains(pos))
        return 1;
    if (closeRect().contains(pos))
        return 2;
    if (several && index > 0 && previousRect().contains(pos))
        return 3;
    if (several && index + 1 < urls.size() && nextRect().contains(pos))
        return 4;
    return 0;
}

void ImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const int zone = zoneAt(pos);
    if (zone != hoverZone) {
        hoverZone = zone;
        setCursor(zone ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    // At the fitted size a move does not pan and leaves dragged false, so the release still counts
    // as a click.
    if (dragging && zoom > 1.01) {
        pan += pos - lastPos;
        lastPos = pos;
        dragged = true;
        settle->start();
        update();
    }
}

void ImageViewer::leaveEvent(QEvent *)
{
    if (hoverZone != 0) {
        hoverZone = 0;
        unsetCursor();
        update();
    }
}

// Buttons act on the press itself and leave dragging false; a press elsewhere starts a possible
// drag, and the release decides whether it was a click.
void ImageViewer::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const bool several = urls.size() > 1;
    if (saveRect().contains(pos)) {
        // Takes the file name from the decoded path alone, without the query: "/a/b%20c.png?x=1"
        // gives "b c.png".
        const QString name = QFileInfo(QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded)).fileName();
        downloadFile(Attachment{QStringLiteral("image"), url, name});
    } else if (closeRect().contains(pos)) {
        close();
    } else if (several && previousRect().contains(pos)) {
        step(-1);
    } else if (several && nextRect().contains(pos)) {
        step(+1);
    } else {
        dragging = true;
        dragged = false;
        lastPos = pos;
    }
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    // The press went to a button and has been handled already; going on could close the viewer
    // after a page turn.
    if (!dragging)
        return;
    dragging = false;
    if (dragged)
        return;
    const QPointF pos = event->position();
    // A click on the dark background closes. The arrow areas are excluded even at either end of
    // the list or with a single picture, where no arrow is drawn.
    if (imageRect().contains(pos) || previousRect().contains(pos) || nextRect().contains(pos) || saveRect().contains(pos))
        return;
    close();
}

void ImageViewer::wheelEvent(QWheelEvent *event)
{
    zoom *= event->angleDelta().y() > 0 ? wheelFactor : 1 / wheelFactor;
    // Fifteen notches from 1 would reach about 8.14 and are held at 8.
    zoom = std::clamp(zoom, minZoom, maxZoom);
    // Back at the fitted size the picture is centred again; the small margin absorbs rounding from
    // repeated multiplying and dividing.
    if (zoom <= 1.01)
        pan = QPointF();
    settle->start();
    update();
}

void ImageViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Left:
        step(-1);
        break;
    case Qt::Key_Right:
        step(+1);
        break;
    default:
        break;
    }
}

// Scaling a large picture smoothly on every paint costs tens of milliseconds; the visible part
// is scaled once and blitted until what it shows changes.
void ImageViewer::paintScaled(QPainter &p, const QImage &picture, const QRectF &target)
{
    const QRectF visible = target.intersected(QRectF(rect()));
    if (visible.isEmpty())
        return;
    const bool moving = settle->isActive();
    // Scaling down by more than half reads the reduced copy instead of the original.
    // Drawn no larger than the reduced copy, the picture is scaled from that copy.
    const bool useReduced = !reduced.isNull() && picture.cacheKey() == full.cacheKey() && target.width() <= reduced.width();
    const QImage &source = useReduced ? reduced : picture;
    // The last condition compares quality: a smooth pixmap is replaced by a quick one when
    // movement starts, and a quick one by a smooth one when it ends.
    if (source.cacheKey() != scaledSource || visible != scaledTarget || scaled.isNull() || scaledSmooth == moving) {
        // Source pixels per unit on screen. With a source 2000 wide drawn 2400 wide from x = -560
        // in a 1280 wide viewer, sx is about 0.833, so the part read starts near 467 and is about
        // 1067 wide.
        const double sx = source.width() / target.width();
        const double sy = source.height() / target.height();
        const QRectF from((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                          visible.width() * sx, visible.height() * sy);
        const QSize out = visible.size().toSize().expandedTo(QSize(1, 1)) * devicePixelRatioF();
        // Only the visible part is read. While the wheel turns or the picture is dragged a plain
        // scale keeps up with the pointer; the smooth one follows once it rests.
        QImage part(out, QImage::Format_ARGB32_Premultiplied);
        part.fill(Qt::transparent);
        {
            QPainter pp(&part);
            pp.setRenderHint(QPainter::SmoothPixmapTransform, !moving);
            pp.drawImage(QRectF(QPointF(), QSizeF(out)), source, from);
        }
        scaled = QPixmap::fromImage(std::move(part));
        // Sized in device pixels above, the pixmap needs this ratio to be drawn at its logical
        // size.
        scaled.setDevicePixelRatio(devicePixelRatioF());
        scaledTarget = visible;
        scaledSource = source.cacheKey();
        scaledSmooth = !moving;
    }
    p.drawPixmap(scaledTarget.topLeft(), scaled);
}

void ImageViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme &t = Theme::instance();
    p.fillRect(rect(), QColor(0, 0, 0, 225));
    const QImage img = image();
    // Repainted when Images reports a picture ready or the watcher delivers the local file.
    if (img.isNull()) {
        p.setPen(QColor(255, 255, 255, 180));
        p.setFont(t.font(15, 400));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Загружаем…"));
    } else {
        paintScaled(p, img, placeImage(img.size(), size(), zoom, pan));
    }

    paintSaveButton(p, saveRect(), hoverZone == 1);
    paintRoundButton(p, closeRect(), hoverZone == 2);
    paintIcon(&p, closeRect().adjusted(9, 9, -9, -9), QStringLiteral("close"), Qt::white);

    const bool several = urls.size() > 1;
    if (several) {
        // The sign of d turns the arrow: the tip lies at c.x() + d, so -5 points left and 5 points
        // right.
        auto arrow = [&](const QRectF &r, bool hovered, double d) {
            paintRoundButton(p, r, hovered);
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            const QPointF c = r.center();
            p.drawLine(QPointF(c.x() - d, c.y() - 10), QPointF(c.x() + d, c.y()));
            p.drawLine(QPointF(c.x() + d, c.y()), QPointF(c.x() - d, c.y() + 10));
        };
        if (index > 0)
            arrow(previousRect(), hoverZone == 3, -5);
        if (index + 1 < urls.size())
            arrow(nextRect(), hoverZone == 4, 5);
        p.setPen(Qt::white);
        p.setFont(t.font(14, 600));
        p.drawText(QRectF(0, 18, width(), 38), Qt::AlignCenter,
                   QStringLiteral("%1 из %2").arg(index + 1).arg(urls.size()));
    }
    p.setPen(QColor(255, 255, 255, 140));
    p.setFont(t.font(12, 400));
    p.drawText(QRectF(0, height() - 34, width(), 20), Qt::AlignCenter,
               several ? QStringLiteral("← → — листать · Колёсико — приблизить · Esc — закрыть")
                       : QStringLiteral("Колёсико — приблизить · Esc — закрыть"));
}
