/*
 * Draws the pending attachments in one row and turns presses into signals that carry an index. The
 * owner builds items with Item::make, may fetch pictures with loadThumbnail, and passes the whole
 * list to setItems; a finished picture shows only once it is in an item of that list. Painting,
 * hover and presses share itemRect and removeRect, which compute positions afresh from the list
 * and the current width. A press changes nothing here: the row stays as it is until setItems is
 * called again.
 */
#include "chat/attachstrip.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QToolTip>

#include <cmath>

namespace {

const QStringList &imageSuffixes()
{
    static const QStringList list{"jpg", "jpeg", "png", "webp", "gif", "bmp", "heic"};
    return list;
}

const QStringList &videoSuffixes()
{
    static const QStringList list{"mp4", "mov", "webm", "mkv", "avi", "m4v"};
    return list;
}

// The height 72 and the step of 80 (a tile and its gap) in itemRect are written out as numbers and
// have to change with this.
constexpr double mediaSide = 72;

} // namespace

// The kind comes from the last suffix alone, in any letter case, and the content is not looked at.
// With asFile both flags stay false, so a picture is shown as a file card and a press does not
// open it. A missing file gives size 0.
AttachStrip::Item AttachStrip::Item::make(const QString &path, bool asFile)
{
    Item item;
    const QFileInfo info(path);
    item.path = path;
    item.name = info.fileName();
    item.size = info.size();
    item.asFile = asFile;
    const QString suffix = info.suffix().toLower();
    item.isImage = !asFile && imageSuffixes().contains(suffix);
    item.isVideo = !asFile && videoSuffixes().contains(suffix);
    return item;
}

void AttachStrip::loadThumbnail(const QString &path, QObject *context, std::function<void(const QImage &)> done)
{
    // The worker only carries this guard along. It is tested on the GUI thread, so a context that
    // lives there cannot vanish between the test and the call of done.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([path, guard, done = std::move(done)] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty()) {
            QSize scaled = size;
            // The shorter side becomes 144: 4000 x 3000 is decoded to 192 x 144. The target is
            // square, so a turn applied afterwards does not spoil the cover.
            scaled.scale(144, 144, Qt::KeepAspectRatioByExpanding);
            // Small pictures are not enlarged: 100 x 50 would become 288 x 144, so it is read at
            // its own size.
            if (scaled.width() < size.width())
                reader.setScaledSize(scaled);
        }
        // A file that cannot be decoded gives a null image, and done still runs with it, so the
        // callback has to expect one.
        const QImage image = reader.read();
        // Back on the GUI thread through the application, which outlives this pool's work; the
        // asker is looked at only there.
        QMetaObject::invokeMethod(qApp, [guard, done, image] {
            if (guard)
                done(image);
        }, Qt::QueuedConnection);
    });
}

AttachStrip::AttachStrip(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    hide();
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

AttachStrip::~AttachStrip() = default;

void AttachStrip::setItems(const QList<Item> &items)
{
    list = items;
    // The old index may point to another item now or past the end, so the hover waits for the next
    // mouse move.
    hovered = -1;
    setVisible(!list.isEmpty());
    // sizeHint depends on whether the list is empty, so the layout has to ask again.
    updateGeometry();
    update();
}

QSize AttachStrip::sizeHint() const
{
    // 10 above the tiles, 72 for them and 8 below; an empty row takes no height.
    return QSize(200, list.isEmpty() ? 0 : 90);
}

// Tiles have a fixed width, and the file cards share what is left, between 110 and 200 each. With
// a width of 400, two files and one picture: (400 - 16 - 80 - 24) / 2 = 140. In the order file,
// picture, file they start at 12, 160 and 240. Once the cards are at 110 the row runs on past the
// right edge.
QRectF AttachStrip::itemRect(int index) const
{
    int files = 0;
    int media = 0;
    for (const Item &i : list)
        isMedia(i) ? ++media : ++files;
    double card = 200;
    // The division is done only with files present, so it cannot be by zero.
    if (files > 0)
        card = std::clamp((width() - 8.0 * files - 80.0 * media - 24) / files, 110.0, 200.0);
    double x = 12;
    for (int i = 0; i < index && i < list.size(); ++i)
        x += (isMedia(list.at(i)) ? mediaSide : card) + 8;
    const bool m = index >= 0 && index < list.size() && isMedia(list.at(index));
    return QRectF(x, 10, m ? mediaSide : card, 72);
}

QRectF AttachStrip::removeRect(int index) const
{
    const QRectF r = itemRect(index);
    return QRectF(r.right() - 24, r.top() + 4, 20, 20);
}

// Bytes and КБ are whole numbers, larger sizes get one decimal with the Russian comma: 1536 gives
// "2 КБ" and 1572864 gives "1,5 МБ". The unit is picked before rounding, so 1048575 reads "1024
// КБ".
QString AttachStrip::fileSizeText(qint64 bytes)
{
    const QLocale ru(QLocale::Russian);
    if (bytes < 1024)
        return QStringLiteral("%1 Б").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 КБ").arg(qint64(std::round(bytes / 1024.0)));
    if (bytes < 1073741824)
        return ru.toString(bytes / 1048576.0, 'f', 1) + QStringLiteral(" МБ");
    return ru.toString(bytes / 1073741824.0, 'f', 1) + QStringLiteral(" ГБ");
}

void AttachStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme &t = Theme::instance();
    for (int i = 0; i < list.size(); ++i) {
        const Item &item = list.at(i);
        const QRectF r = itemRect(i);
        // Positions only grow with the index, so nothing after the first item beyond the edge can
        // be visible.
        if (r.left() > width())
            break;
        QPainterPath clip;
        clip.addRoundedRect(r, 12, 12);
        p.save();
        p.setClipPath(clip);
        if (item.isImage && !item.thumbnail.isNull()) {
            QSizeF s = item.thumbnail.size();
            // Covers the tile and lets the clip cut the rest: a thumbnail of 192 x 144 is drawn 96
            // x 72, with 12 pixels lost on each side.
            s.scale(r.size(), Qt::KeepAspectRatioByExpanding);
            QRectF target(QPointF(0, 0), s);
            target.moveCenter(r.center());
            p.drawImage(target, item.thumbnail);
        } else if (item.isVideo) {
            p.fillRect(r, QColor(28, 34, 48));
            const QPointF c = r.center() - QPointF(0, 6);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawEllipse(c, 16, 16);
            p.setBrush(Qt::white);
            const QPointF tri[3] = {{c.x() - 5, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 5, c.y() + 8}};
            p.drawPolygon(tri, 3);
            p.setPen(QColor(255, 255, 255, 210));
            p.setFont(t.font(10, 400));
            p.drawText(QRectF(r.left() + 4, r.bottom() - 18, r.width() - 8, 14), Qt::AlignCenter,
                       p.fontMetrics().elidedText(item.name, Qt::ElideMiddle, int(r.width() - 8)));
        } else {
            p.fillRect(r, t.control);
            const QRectF circle(r.left() + 12, r.center().y() - 18, 36, 36);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(circle);
            paintIcon(&p, circle.adjusted(8, 8, -8, -8), QStringLiteral("clip"), t.onAccent);
            const double tx = circle.right() + 10;
            // The 30 pixels on the right keep the text clear of the remove button, which begins 24
            // from the edge.
            const double tw = r.right() - 30 - tx;
            p.setPen(t.text);
            p.setFont(t.font(13, 600));
            p.drawText(QRectF(tx, r.top() + 16, tw, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(item.name, Qt::ElideMiddle, int(tw)));
            p.setPen(t.subtext);
            p.setFont(t.font(12, 400));
            p.drawText(QRectF(tx, r.top() + 38, tw, 18), Qt::AlignLeft | Qt::AlignVCenter, fileSizeText(item.size));
        }
        p.restore();
        const QRectF b = removeRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, i == hovered ? 190 : 130));
        p.drawEllipse(b);
        QPen cross(Qt::white, 1.6);
        cross.setCapStyle(Qt::RoundCap);
        p.setPen(cross);
        const QRectF x = b.adjusted(6, 6, -6, -6);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
    }
}

void AttachStrip::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    int h = -1;
    bool overMedia = false;
    int under = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (h < 0 && removeRect(i).contains(at))
            h = i;
        if (itemRect(i).contains(at)) {
            under = i;
            overMedia = overMedia || isMedia(list.at(i));
        }
    }
    setCursor(h >= 0 || overMedia ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (h != hovered) {
        hovered = h;
        update();
    }
    // The strip has a single tool tip, so it is set anew for the item under the pointer and
    // emptied over a remove button or a gap.
    setToolTip(h < 0 && under >= 0 ? list.at(under).name : QString());
}

void AttachStrip::leaveEvent(QEvent *)
{
    // No move event comes once the pointer is outside, so the highlight would otherwise stay on.
    if (hovered >= 0) {
        hovered = -1;
        update();
    }
}

void AttachStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || list.isEmpty())
        return;
    const QPointF at = event->position();
    // The remove buttons lie inside the tiles, so they are tried first; otherwise removing a
    // picture would open it.
    for (int i = 0; i < list.size(); ++i) {
        if (removeRect(i).contains(at)) {
            Q_EMIT removeAsked(i);
            // A slot may call setItems and replace the list during the signal, so the loop must
            // not go on after it.
            return;
        }
    }
    for (int i = 0; i < list.size(); ++i) {
        // File cards react only through their remove button.
        if (isMedia(list.at(i)) && itemRect(i).contains(at)) {
            Q_EMIT openAsked(i);
            return;
        }
    }
}
