/*
 * Shows the shareable sources as a scrolling grid of cards and hands the chosen one to a callback.
 * setSources builds the items, grabbing screens at once and starting a job for the window
 * pictures, which a timer then collects until all have come or the time is up. layoutItems gives
 * the cards their rectangles with the scroll already taken off, so it has to run before painting
 * or hit testing that depends on the current scroll. Mouse and keyboard change the selection or
 * end in choose, which closes the picker before it reports.
 */
#include "calls/screenpicker.h"
#include "core/accountsession.h"

#include "core/clock.h"
#include "platform/plainframe.h"
#include "platform/x11thumbnails.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

namespace {

const QSize thumbSize(440, 248);

// The Qt screen that shows the library's screen id, found by the monitor's geometry.
QScreen *screenFor(qint64 id)
{
    const QRect native = x11thumbnails::monitorGeometry(id);
    // Without a geometry there is nothing to compare. On a null result setSources keeps the title
    // it was given and leaves the card without a picture.
    if (native.isNull())
        return nullptr;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const double r = s->devicePixelRatio();
        const QRect device(QPoint(int(g.x() * r), int(g.y() * r)), QSize(int(g.width() * r), int(g.height() * r)));
        if (device == native)
            return s;
    }
    return nullptr;
}

} // namespace

ScreenPicker::ScreenPicker()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing also ends the object's life, so neither cancelling nor choosing has to delete it,
    // and a pointer returned by pick must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // setSources leaves out windows by this exact title, so the two texts have to change together.
    setWindowTitle(QStringLiteral("Что показать"));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Runs only while a capture job exists: setSources starts it and collectThumbnails stops it.
    poll = new Timer(this);
    poll->setInterval(40);
    connect(poll, &Timer::timeout, this, &ScreenPicker::collectThumbnails);
}

ScreenPicker::~ScreenPicker() = default;

ScreenPicker *ScreenPicker::pick(QWidget *near, std::function<void(bool, qint64)> done)
{
    auto *picker = new ScreenPicker;
    AccountSession::adopt(picker);
    picker->done = std::move(done);
    picker->setSources(CallEngine::instance()->screenSources());
    // Without near, or without a screen for it, the primary screen is used, and the fixed
    // rectangle stands in when there is no screen at all.
    QScreen *screen = near && near->screen() ? near->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // At least 80 pixels of the area's height stay free: an area 600 high gives a picker of 520,
    // one 800 high gives the full 640.
    picker->resize(740, std::min(area.height() - 80, 640));
    const QPoint centre = area.center();
    picker->move(centre.x() - picker->width() / 2, centre.y() - picker->height() / 2);
    picker->show();
    picker->raise();
    picker->activateWindow();
    return picker;
}

void ScreenPicker::setSources(const QList<ScreenSource> &sources)
{
    items.clear();
    QList<qint64> windows;
    const int screenCount = int(QGuiApplication::screens().size());
    int k = 0;
    for (const ScreenSource &s : sources) {
        Item item;
        item.window = s.window;
        item.id = s.id;
        item.title = s.title;
        if (s.window) {
            // Our own pickers and call windows are never offered.
            if (s.title == QStringLiteral("Что показать") || s.title.startsWith(QStringLiteral("Звонок — ")))
                continue;
            windows << s.id;
        } else {
            // Counts each screen in the list, matched or not, so the number in a title follows the
            // order of the sources.
            ++k;
            // By the monitor's identity, not by position in the list: the picture is the screen shared.
            if (QScreen *screen = screenFor(s.id)) {
                item.title = screenCount < 2 ? QStringLiteral("Весь экран") : QStringLiteral("Экран %1").arg(k);
                const QPixmap grab = screen->grabWindow(0);
                if (!grab.isNull())
                    item.thumb = grab.toImage().scaled(thumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
        }
        items.append(item);
    }
    // The first card is chosen from the start, so Enter works at once; -1 means that there is
    // nothing to choose.
    selected = items.isEmpty() ? -1 : 0;
    // The job of an earlier list is let go first, so its pictures cannot land in the new cards.
    // With no windows in the list job stays null and thumbnailsPending gives 0.
    job.reset();
    poll->stop();
    if (!windows.isEmpty()) {
        // Window pictures come from threads of their own and are put in as they arrive.
        job = x11thumbnails::capture(windows, thumbSize);
        // One deadline covers the whole batch, not each window, and it is taken from the monotonic
        // clock so that a change of the system time cannot move it.
        deadlineMs = Clock::instance().monotonicMs() + thumbnailLimitMs;
        poll->start();
    }
    update();
}

int ScreenPicker::thumbnailsPending() const
{
    return job ? job->outstanding() : 0;
}

void ScreenPicker::collectThumbnails()
{
    if (!job) {
        poll->stop();
        return;
    }
    const QHash<qint64, QImage> got = job->take();
    // Both the kind and the id are checked, because a screen may carry the same number as a
    // window.
    for (Item &item : items)
        if (item.window && got.contains(item.id))
            item.thumb = got.value(item.id);
    if (!got.isEmpty())
        update();
    // Windows that did not answer in time keep a card without picture.
    if (job->outstanding() == 0 || Clock::instance().monotonicMs() >= deadlineMs) {
        poll->stop();
        job.reset();
    }
}

// Lays the cards out in rows. y runs in content coordinates, and only the rectangles have scroll
// subtracted, so windowsHeaderY and contentHeight do not change with scrolling. Screens are
// expected before windows, since the windows' heading is placed once, at the first window, and
// what follows it stands below that heading.
void ScreenPicker::layoutItems()
{
    // A column is 236 wide, a card of 220 and a gap of 16. The last column needs no gap, hence the
    // + 16: a width of 740 gives 708 / 236 = 3 columns. A very narrow widget still gets one, which
    // keeps the row wrap below working.
    const int columns = std::max(1, (width() - 48 + 16) / 236);
    double y = 90;
    int c = 0;
    bool windowSeen = false;
    windowsHeaderY = 0;
    for (Item &item : items) {
        if (item.window && !windowSeen) {
            windowSeen = true;
            // A row of screens that is only partly filled is ended first; a full one has already
            // moved y down.
            if (c != 0) {
                y += 170;
                c = 0;
            }
            windowsHeaderY = y + 4;
            y += 30;
        }
        item.rect = QRectF(24 + c * 236, y - scroll, 220, 154);
        if (c + 1 == columns) {
            y += 170;
            c = 0;
        } else {
            ++c;
        }
    }
    // An unfinished last row still has to be added, while a full one is already in y. Two screens
    // and four windows in 3 columns: screens at 90, windows at 290 and 460, so the height is 460 +
    // 154 + 16 = 630.
    contentHeight = items.isEmpty() ? 106 : y + (c != 0 ? 154 : 0) + 16;
}

// Painting, hover and clicks all take the buttons from cancelRect and shareRect, so what is drawn
// is what reacts. Both lie in the bottom strip of 72 pixels, 12 apart.
QRectF ScreenPicker::cancelRect() const
{
    return QRectF(width() - 276, height() - 56, 110, 40);
}

QRectF ScreenPicker::shareRect() const
{
    return QRectF(width() - 154, height() - 56, 130, 40);
}

void ScreenPicker::paintEvent(QPaintEvent *)
{
    layoutItems();
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The widget's background is translucent, so this clip is what makes the corners round. The
    // list's clip is intersected with it and taken back by restore before the bottom strip is
    // drawn.
    p.setClipPath(shape);
    p.fillRect(rect(), t.panel);

    p.setPen(t.text);
    p.setFont(t.font(18, 700));
    p.drawText(QRectF(24, 18, width() - 48, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Что показать"));

    p.save();
    // Leaves 64 pixels for the title and 72 for the buttons, so scrolled cards do not paint over
    // them. cardAt uses the same limits.
    const QRectF listArea(0, 64, width(), height() - 136);
    p.setClipRect(listArea, Qt::IntersectClip);
    p.setPen(t.muted);
    p.setFont(t.font(12, 600));
    p.drawText(QRectF(24, 66 - scroll, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ЭКРАНЫ"));
    if (windowsHeaderY > 0)
        p.drawText(QRectF(24, windowsHeaderY - scroll, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ОКНА"));
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        // The picture's card takes 124 of the item's 154 pixels and the title the rest, so a click
        // on the title selects too.
        const QRectF card(item.rect.x(), item.rect.y(), item.rect.width(), 124);
        p.setPen(Qt::NoPen);
        p.setBrush(t.control);
        p.drawRoundedRect(card, 10, 10);
        if (!item.thumb.isNull()) {
            // Fits the picture into 208 x 112 with its proportions kept: one of 440 x 248 is drawn
            // about 199 x 112.
            const QSizeF size = QSizeF(item.thumb.size()).scaled(card.size() - QSizeF(12, 12), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(card.center());
            p.drawImage(target, item.thumb);
        } else if (item.window && job) {
            // Still on its way.
            p.setPen(t.muted);
            p.setFont(t.font(12, 400));
            p.drawText(card, Qt::AlignCenter, QStringLiteral("…"));
        }
        if (i == selected || i == hovered) {
            p.setBrush(Qt::NoBrush);
            p.setPen(i == selected ? QPen(t.accent, 3) : QPen(t.border, 2));
            p.drawRoundedRect(card.adjusted(1, 1, -1, -1), 10, 10);
        }
        p.setPen(i == selected ? t.accent : t.text);
        p.setFont(t.font(13, i == selected ? 600 : 400));
        p.drawText(QRectF(item.rect.x(), card.bottom() + 6, item.rect.width(), 20), Qt::AlignCenter,
                   p.fontMetrics().elidedText(item.title, Qt::ElideRight, int(item.rect.width())));
    }
    if (items.isEmpty()) {
        p.setPen(t.muted);
        p.setFont(t.font(14, 400));
        p.drawText(listArea, Qt::AlignCenter, QStringLiteral("Показывать нечего"));
    }
    p.restore();

    p.fillRect(QRectF(0, height() - 72, width(), 1), t.border);
    p.setPen(Qt::NoPen);
    p.setFont(t.font(14, 600));
    p.setBrush(hoverId == QLatin1String("cancel") ? t.hover : t.control);
    p.drawRoundedRect(cancelRect(), 10, 10);
    p.setPen(t.accent);
    p.drawText(cancelRect(), Qt::AlignCenter, QStringLiteral("Отмена"));
    QColor share = t.accent;
    // The faded button goes with mousePressEvent, which takes a press on it but does nothing while
    // no card is selected.
    if (selected < 0)
        share.setAlpha(110);
    else if (hoverId == QLatin1String("share"))
        share = share.lighter(110);
    p.setPen(Qt::NoPen);
    p.setBrush(share);
    p.drawRoundedRect(shareRect(), 10, 10);
    p.setPen(Qt::white);
    p.drawText(shareRect(), Qt::AlignCenter, QStringLiteral("Показать"));
}

int ScreenPicker::cardAt(const QPointF &pos) const
{
    // Scrolled cards keep rectangles that reach behind the title and the buttons, so these strips
    // are ruled out before any card is tried.
    if (pos.y() < 64 || pos.y() > height() - 72)
        return -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).rect.contains(pos))
            return i;
    return -1;
}

void ScreenPicker::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const int card = cardAt(pos);
    const QString id = cancelRect().contains(pos) ? QStringLiteral("cancel")
        : shareRect().contains(pos)               ? QStringLiteral("share")
                                                  : QString();
    // Moves within the same card or button cause no repaint.
    if (card == hovered && id == hoverId)
        return;
    hovered = card;
    hoverId = id;
    setCursor(card >= 0 || !id.isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ScreenPicker::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (cancelRect().contains(pos)) {
        close();
        return;
    }
    if (shareRect().contains(pos)) {
        if (selected >= 0)
            choose();
        return;
    }
    // The scroll may have changed since the last paint, so the rectangles are brought up to date
    // before the hit test.
    layoutItems();
    const int card = cardAt(pos);
    if (card >= 0) {
        selected = card;
        update();
    }
}

void ScreenPicker::mouseDoubleClickEvent(QMouseEvent *event)
{
    layoutItems();
    // The first press of the double click has already selected the card under it, so testing the
    // selected card is enough.
    if (selected >= 0 && selected < items.size() && items.at(selected).rect.contains(event->position()))
        choose();
}

void ScreenPicker::keyPressEvent(QKeyEvent *event)
{
    // Closing this way leaves done uncalled, which is how the caller's callback is never run on a
    // cancel.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selected >= 0) {
        choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScreenPicker::wheelEvent(QWheelEvent *event)
{
    layoutItems();
    // A usual wheel notch is 120 units, so it moves the list by 60 pixels; turning up lowers
    // scroll.
    scroll -= event->angleDelta().y() * 0.5;
    // The list is seen down to height() - 72. With a content height of 630 in a picker 640 high
    // the scroll ends at 62; content that fits gives 0 and cannot scroll.
    scroll = std::clamp(scroll, 0.0, std::max(0.0, contentHeight - (height() - 72)));
    update();
}

void ScreenPicker::choose()
{
    if (selected < 0 || selected >= items.size())
        return;
    const bool window = items.at(selected).window;
    const qint64 id = items.at(selected).id;
    // The callback and the choice are copied and done is emptied before closing: a second call
    // finds nothing to report, and nothing after close() reads a member of a widget that is due
    // for deletion.
    const auto callback = done;
    done = nullptr;
    close();
    // After closing, so that the callback may open another window.
    if (callback)
        callback(window, id);
}

void ScreenPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyPlainFrame(this);
}
