/*
 * Shows the running group call in one frameless window, either full size with a grid of video
 * tiles or shrunk to a small pill, and turns clicks and keys into calls on GroupCall. The
 * session's state stays in GroupCall; the window reads it afresh for each paint and hit test. Its
 * changed() signal repaints everything, while engine frames repaint only their tiles, at a limited
 * rate. Two caches keep painting cheap: one picture of all that surrounds the tiles, and one
 * scaled picture per video. Tile sizes flow back to GroupCall, which passes them to the server.
 */
#include "groupcall/groupcallwindow.h"

#include "calls/callengine.h"
#include "calls/screenpicker.h"
#include "core/clock.h"
#include "groupcall/groupcall.h"
#include "services/images.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSet>
#include <QSizeGrip>

#include <cmath>

namespace {

// Null until the first session opens and again after the window is destroyed, so each use outside
// the window's own methods checks it.
GroupCallWindow *theWindow = nullptr;

const QColor background(16, 21, 31);
const QColor tileFill(29, 38, 56);
const QColor danger(240, 78, 78);
const QColor speakingRing(61, 193, 107);

QFont themeFont(int px, int weight) { return Theme::instance().font(px, weight); }

// Painting and hit testing share these circles, so a control is clickable exactly where it is
// drawn. The first two belong to the pill: at 300x64 the microphone spans x 212 to 248 and the end
// button 254 to 290. The third is the shrink button of the full window.
QRectF micCircle(const QSize &s) { return QRectF(s.width() - 88, (s.height() - 36) / 2.0, 36, 36); }
QRectF endCircle(const QSize &s) { return QRectF(s.width() - 46, (s.height() - 36) / 2.0, 36, 36); }
QRectF hideCircle(const QSize &s) { return QRectF(s.width() - 44, 12, 30, 30); }

// Picks the Russian plural form. 11 to 14 are tested first because their last digit would mislead:
// 21 takes the singular form and 22 the form for two to four, but 11, 12 and 112 take the general
// one.
QString noun(int n)
{
    const int tens = n % 100;
    if (tens >= 11 && tens <= 14)
        return QStringLiteral("участников");
    if (n % 10 == 1)
        return QStringLiteral("участник");
    if (n % 10 >= 2 && n % 10 <= 4)
        return QStringLiteral("участника");
    return QStringLiteral("участников");
}

// Fills shape with the painter's brush in bands of a few rows: the raster engine hands a fill of
// more rows to its thread pool, and waking its threads for every frame of every video costs more
// than the fill itself.
void fillInBands(QPainter &q, const QPainterPath &shape, const QSize &pixels)
{
    constexpr int bandRows = 32;
    // A picture of 100 rows takes four bands, starting at 0, 32, 64 and 96. The last reaches past
    // the bottom edge, which does no harm. The painter must have no transform, so that a band
    // means whole pixel rows and leaves no seam.
    for (int top = 0; top < pixels.height(); top += bandRows) {
        q.setClipRect(QRect(0, top, pixels.width(), bandRows));
        q.drawPath(shape);
    }
    q.setClipping(false);
}

// A video as its tile shows it: scaled once per new frame (covering the tile for a camera, fitted
// on black for a screen share, mirrored for the local preview) with the tile's rounded corners
// already cut, so that a paint only copies it. One pass: the frame fills the rounded shape as a
// bilinear-filtered brush, into the buffer of the previous picture when the size is the same.
void tilePicture(QImage &out, const QImage &frame, const QSize &pixels, double ratio, bool screen, bool mirror)
{
    // A new buffer is made only when the size or the format differs. A reused one still holds the
    // previous picture, hence the transparent fill below.
    if (out.size() != pixels || out.format() != QImage::Format_ARGB32_Premultiplied)
        out = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // All drawing here is in real pixels. A ratio left from the previous round would scale the
    // painter's coordinates.
    out.setDevicePixelRatio(1);
    out.fill(Qt::transparent);
    // A 640x480 frame in a tile of 320x180 pixels becomes 320x240 for a camera, with 30 rows cut
    // off at the top and at the bottom. As a screen share it becomes 240x180 with 40 columns of
    // black on either side.
    const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(pixels), screen ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((pixels.width() - fitted.width()) / 2.0, (pixels.height() - fitted.height()) / 2.0), fitted);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), 12 * ratio, 12 * ratio);
    QPainter q(&out);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.setPen(Qt::NoPen);
    if (screen) {
        q.setBrush(Qt::black);
        fillInBands(q, shape, pixels);
        QPainterPath inside;
        inside.addRect(target);
        // The shape is cut down to the picture's own rectangle because a textured brush repeats
        // outside its image and would fill the black bars with copies. A camera covers the whole
        // tile, so it needs no such cut.
        shape = shape.intersected(inside);
    }
    QTransform place;
    if (mirror)
        place.translate(target.right(), target.top()).scale(-target.width() / frame.width(), target.height() / frame.height());
    else
        place.translate(target.left(), target.top()).scale(target.width() / frame.width(), target.height() / frame.height());
    QBrush brush(frame);
    brush.setTransform(place);
    q.setBrush(brush);
    fillInBands(q, shape, pixels);
    // The painter is finished before the image it draws on is changed. With the ratio set,
    // drawImage takes the picture at its size in logical units, which is that of the tile.
    q.end();
    out.setDevicePixelRatio(ratio);
}

} // namespace

// Returns the scaled picture for a tile, or a null image when there is no video or no frame yet,
// which makes paintTile draw the avatar. The work is done again only when the frame, the tile's
// pixel size, the ratio or the way of showing it has changed.
QImage GroupCallWindow::picture(const CallParticipant &who, const QRectF &t)
{
    if (!who.video || who.videoTag.isEmpty())
        return {};
    const QImage frame = CallEngine::instance()->frame(who.videoTag);
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return {};
    const double ratio = devicePixelRatioF();
    // A tile of 300.4 by 169 at ratio 1.5 gives 451 by 254 pixels. At least one pixel each way
    // keeps the image from being null.
    const QSize pixels(std::max(1, int(std::lround(t.width() * ratio))), std::max(1, int(std::lround(t.height() * ratio))));
    const bool mirror = who.sid == QLatin1String("me");
    // The entry is created on first use, with an empty image that fails the size test and so gets
    // drawn. paintEvent removes entries whose video is no longer shown.
    TilePicture &cached = pictures[who.videoTag];
    if (cached.frameKey != frame.cacheKey() || cached.image.size() != pixels || cached.image.devicePixelRatio() != ratio
        || cached.screen != who.screen
        || cached.mirror != mirror) {
        cached.frameKey = frame.cacheKey();
        cached.screen = who.screen;
        cached.mirror = mirror;
        tilePicture(cached.image, frame, pixels, ratio, who.screen, mirror);
    }
    return cached.image;
}

namespace {

// Draws a tile from the bottom up: picture or avatar, name plate, host badge, speaking ring. The
// picture arrives with its corners already cut, so no clip path is needed here.
void paintTile(QPainter &p, const QRectF &t, const CallParticipant &who, GroupCall::Mode mode, const QImage &picture)
{
    p.save();
    if (picture.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(tileFill);
        p.drawRoundedRect(t, 12, 12);
        // The avatar's radius is 22% of the tile's height, up to 56: a tile 169 high gets about
        // 37. Its centre sits 6 above the middle, away from the name plate.
        const double a = std::min(56.0, 0.22 * t.height());
        const QPointF centre(t.center().x(), t.center().y() - 6);
        paintAvatar(&p, QRectF(centre.x() - a, centre.y() - a, 2 * a, 2 * a), who.avatar, who.name, who.identity, QString());
    } else {
        // Copied as it stands: the raster engine puts a picture at a fractional place on the nearest
        // whole pixel whatever the hints, but with smoothing on it takes the slow way, through its
        // thread pool.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawImage(t.topLeft(), picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
    }

    // Names are measured and laid out once: a tile repaints for every frame of its video.
    const QString name = GroupCallWindow::plateText(who);
    const QFont nameFont = themeFont(12, 600);
    // Text plus 18 for the margins, and 22 more for the crossed microphone. What textRect keeps of
    // this is 3 wider than the text, or 5 when muted, so a name is shortened only when the tile is
    // too narrow for the plate.
    const double wanted = labelAdvance(nameFont, name) + 18 + (who.muted ? 22 : 0);
    const QRectF plate(t.left() + 8, t.bottom() - 30, std::min(t.width() - 16, wanted), 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(plate, 11, 11);
    double start = plate.left() + 9;
    if (who.muted) {
        const QColor red(255, 120, 120);
        paintIcon(&p, QRectF(start - 2, plate.top() + 3, 16, 16), QStringLiteral("mic"), red);
        p.setPen(QPen(red, 1.6));
        p.drawLine(QPointF(start, plate.top() + 5), QPointF(start + 12, plate.bottom() - 5));
        start += 20;
    }
    p.setFont(nameFont);
    p.setPen(Qt::white);
    // In a very narrow tile the microphone may use up the plate; the width then stops at zero
    // instead of going negative.
    const QRectF textRect(start, plate.top(), std::max(0.0, plate.right() - 6 - start), plate.height());
    drawTextLine(&p, textRect, Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(nameFont, name, textRect.width()));

    if (mode == GroupCall::Mode::Call && who.host) {
        const QRectF badge(t.right() - 76, t.top() + 8, 68, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(badge, 10, 10);
        p.setPen(QColor(255, 213, 79));
        p.setFont(themeFont(11, 600));
        drawTextLine(&p, badge, Qt::AlignCenter, QStringLiteral("ведущий"));
    }
    p.restore();
    if (who.speaking && !who.muted) {
        // The pen is 3 wide and the outline is moved in by half of that, so the ring stays inside
        // the tile's area, which is also its clip.
        p.setPen(QPen(speakingRing, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(t.adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    }
}

// A button that is on has a solid white disc with a dark glyph, one that is off a faint disc with
// a white glyph. The red button has a white glyph either way.
void paintButton(QPainter &p, const GroupCallButton &b, const QString &hover)
{
    const GroupCall *call = GroupCall::instance();
    QColor fill = b.danger ? danger : QColor(255, 255, 255, b.on ? 255 : 40);
    if (b.id == hover)
        fill = b.on ? fill.darker(108) : fill.lighter(125);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(b.rect);
    const QColor glyph = (!b.on || b.danger) ? QColor(Qt::white) : background;
    // Takes 16 off each side of the 56 wide circle, which leaves a box of 24 for the glyph.
    const QRectF box = b.rect.adjusted(16, 16, -16, -16);
    if (b.id == QLatin1String("screen")) {
        QPen pen(glyph, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF monitor(box.left(), box.top() + 2, box.width(), box.height() * 0.66);
        p.drawRoundedRect(monitor, 3, 3);
        p.drawLine(QPointF(box.center().x(), monitor.bottom()), QPointF(box.center().x(), box.bottom() - 1));
        p.drawLine(QPointF(box.center().x() - 6, box.bottom() - 1), QPointF(box.center().x() + 6, box.bottom() - 1));
    } else if (b.id == QLatin1String("leave")) {
        p.save();
        // The phone is turned about the middle of the button, so the origin moves there first and
        // the icon is drawn centred on it.
        p.translate(b.rect.center());
        p.rotate(135);
        paintIcon(&p, QRectF(-13, -13, 26, 26), QStringLiteral("phone"), Qt::white);
        p.restore();
    } else {
        const bool mic = b.id == QLatin1String("mic");
        paintIcon(&p, box, mic ? QStringLiteral("mic") : QStringLiteral("video"), glyph);
        // The slash marks a device that is off, read from the call itself because the button's on
        // flag means opposite things: muted for the microphone, running for the camera.
        if ((mic && call->muted) || (!mic && !call->camera)) {
            p.setPen(QPen(glyph, 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(box.topLeft() + QPointF(1, 1), box.bottomRight() - QPointF(1, 1));
        }
    }
    p.setPen(QColor(255, 255, 255, 210));
    p.setFont(themeFont(12, 400));
    p.drawText(QRectF(b.rect.center().x() - 50, b.rect.bottom() + 5, 100, 18), Qt::AlignHCenter | Qt::AlignTop, b.label);
}

} // namespace

// Ties the window to the session's opened and closed signals; further calls do nothing. The window
// is built when a session first opens and is then kept, hidden, for the next one.
void GroupCallWindow::install()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GroupCall *call = GroupCall::instance();
    QObject::connect(call, &GroupCall::opened, call, [] {
        if (!theWindow)
            theWindow = new GroupCallWindow;
        // A session that opens while the window is still a pill brings it back to full size before
        // it is shown.
        if (theWindow->compact)
            theWindow->setCompact(false);
        theWindow->show();
        theWindow->raise();
        theWindow->activateWindow();
    });
    QObject::connect(call, &GroupCall::closed, call, [] {
        if (!theWindow)
            return;
        theWindow->update();
        // The final state (and the notice it ended with) stays in view a moment.
        Timer::singleShot(1500, theWindow, [] {
            // Checked again after the delay: a session started within those 1.5 seconds uses the
            // same window and must not lose it.
            if (GroupCall::instance()->active || !theWindow)
                return;
            theWindow->hide();
            if (theWindow->compact)
                theWindow->setCompact(false);
        });
    });
}

GroupCallWindow *GroupCallWindow::existing() { return theWindow; }

// Without a system frame the window has to supply what a frame would: its background is painted by
// hand, mouse handlers move it and a size grip resizes it.
GroupCallWindow::GroupCallWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events would come only while a button is held, and nothing would
    // light up under the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Звонок — ВорнАрдис"));
    setMinimumSize(520, 420);
    resize(980, 660);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    grip = new QSizeGrip(this);
    grip->resize(18, 18);
    // A change may add or remove tiles and so resize the others, which is why the sizes are sent
    // along with the repaint. setVideoSizes does not itself emit changed(), so this does not feed
    // itself.
    connect(GroupCall::instance(), &GroupCall::changed, this, [this] {
        update();
        sendTileSizes();
    });
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &Timer::timeout, this, &GroupCallWindow::repaintVideos);
    connect(CallEngine::instance(), &CallEngine::frameReady, this, &GroupCallWindow::frameArrived);
    connect(Images::instance(), &Images::ready, this, &GroupCallWindow::pictureArrived);
}

void GroupCallWindow::pictureArrived(const QString &url)
{
    // An avatar drawn with initials while its picture was on the way: its tile is drawn again.
    if (compact || !isVisible())
        return;
    const QList<CallParticipant> people = GroupCall::instance()->participants();
    const QList<QRectF> rects = tiles(int(people.size()));
    // The loop goes on after a match, since several tiles may use the same picture.
    for (int i = 0; i < people.size() && i < rects.size(); ++i)
        if (people[i].avatar == url)
            update(tileArea(rects[i]));
}

void GroupCallWindow::frameArrived(const QString &tag)
{
    // The pill shows no video, and a hidden window paints in full when it is shown again.
    if (compact || !isVisible())
        return;
    // Recorded before the timer is looked at, so that a repaint already due covers this video too.
    newFrames.insert(tag);
    // Nine videos at 30 frames a second would otherwise ask for 270 paints a second; every paint
    // draws the newest frame of each tile it covers, so one per display interval shows them all.
    if (frameTimer.isActive())
        return;
    // Before the first paint the interval counts as already over. If frameIntervalMs were 16 and
    // the last paint 10 ms ago, the timer would be set for the remaining 6. Any paint counts, not
    // only one caused by a video.
    const qint64 since = lastPaintMs < 0 ? frameIntervalMs : Clock::instance().monotonicMs() - lastPaintMs;
    if (since >= frameIntervalMs)
        repaintVideos();
    else
        frameTimer.start(int(frameIntervalMs - since));
}

// Marks the tiles that have new frames as needing a repaint. Qt joins the separate update requests
// into one paint, so several videos cost a single pass.
void GroupCallWindow::repaintVideos()
{
    if (newFrames.isEmpty())
        return;
    const QList<CallParticipant> people = GroupCall::instance()->participants();
    const QList<QRectF> rects = tiles(int(people.size()));
    for (int i = 0; i < people.size() && i < rects.size(); ++i) {
        if (people[i].video && newFrames.contains(people[i].videoTag))
            update(tileArea(rects[i]));
    }
    // Tags without a tile are dropped as well, or they would pile up.
    newFrames.clear();
}

GroupCallWindow::~GroupCallWindow()
{
    // Cleared so that the handlers made in install() do not use a dead window; the next session
    // then creates a new one.
    if (theWindow == this)
        theWindow = nullptr;
}

// Lays out 16:9 tiles as large as the space allows, with gaps of 10. It tries each column count
// and keeps the one with the widest tile. At 980x660 the area is 948x500: four people get 209 wide
// tiles in one column, 436 in two, 309 in three and 230 in four, so two columns win.
QList<QRectF> GroupCallWindow::tileRects(int count, const QSizeF &size)
{
    QList<QRectF> out;
    if (count < 1)
        return out;
    // Keeps 16 free at the sides, 56 above for the title and 104 below for the buttons with their
    // labels.
    const QRectF area(16, 56, size.width() - 32, size.height() - 56 - 104);
    int bestColumns = 1;
    double bestWidth = -1;
    for (int c = 1; c <= count; ++c) {
        // Division rounded up: five tiles in three columns need two rows.
        const int r = (count + c - 1) / c;
        double w = (area.width() - (c - 1) * 10.0) / c;
        // When the rows do not fit at full width, the height decides instead and the width follows
        // from it.
        if (area.height() < w * 9 / 16 * r + (r - 1) * 10.0)
            w = (area.height() - (r - 1) * 10.0) / r * 16 / 9;
        // On equal widths the earlier try stays, which is the one with fewer columns.
        if (w > bestWidth) {
            bestWidth = w;
            bestColumns = c;
        }
    }
    const int c = bestColumns;
    const double w = bestWidth;
    const double h = w * 9 / 16;
    const int rows = (count + c - 1) / c;
    const double top = area.top() + (area.height() - (rows * h + (rows - 1) * 10.0)) / 2;
    for (int i = 0; i < count; ++i) {
        const int row = i / c;
        const int column = i % c;
        // The last row may hold fewer tiles and is centred by its own count: five tiles in three
        // columns leave two below, placed in the middle.
        const int inRow = row == rows - 1 ? count - c * row : c;
        const double x = area.left() + (area.width() - (inRow * w + (inRow - 1) * 10.0)) / 2 + column * (w + 10);
        out.append(QRectF(x, top + row * (h + 10), w, h));
    }
    return out;
}

QString GroupCallWindow::plateText(const CallParticipant &who)
{
    return who.screen ? who.name + QStringLiteral(" · экран") : who.name;
}

// A notice takes precedence over the usual text, so it hides the mode or the number of
// participants for as long as it is set.
QString GroupCallWindow::statusLine()
{
    const GroupCall *call = GroupCall::instance();
    if (!call->notice.isEmpty())
        return call->notice;
    switch (call->mode) {
    case GroupCall::Mode::LiveWatch:
        return QStringLiteral("Трансляция");
    case GroupCall::Mode::LiveHost:
        return QStringLiteral("Вы ведёте трансляцию");
    case GroupCall::Mode::Call:
        break;
    }
    const int n = int(call->participants().size());
    return QStringLiteral("%1 %2").arg(n).arg(noun(n));
}

// Built anew on each call from the session's state and the window's size. Painting and hit testing
// both use it, so they agree without any stored layout.
QList<GroupCallButton> GroupCallWindow::buttons() const
{
    const GroupCall *call = GroupCall::instance();
    QList<GroupCallButton> out;
    if (call->mode != GroupCall::Mode::LiveWatch) {
        // Here "on" means muted, so the microphone button lights up when the sound is off. The
        // camera and screen buttons light up when theirs is running.
        out.append({QStringLiteral("mic"), call->muted ? QStringLiteral("Включить") : QStringLiteral("Микрофон"), {}, false, call->muted});
        out.append({QStringLiteral("camera"), QStringLiteral("Камера"), {}, false, call->camera});
        out.append({QStringLiteral("screen"), QStringLiteral("Экран"), {}, false, call->screen});
    }
    out.append({QStringLiteral("leave"), call->mode == GroupCall::Mode::LiveHost ? QStringLiteral("Закончить") : QStringLiteral("Выйти"),
                {}, true, false});
    const int n = int(out.size());
    // Circles of 56 with gaps of 30 give the step of 86. Four buttons take 314, so in a window 980
    // wide they begin at 333; a viewer's single button begins at 462.
    const double left = (width() - ((n - 1) * 30.0 + n * 56.0)) / 2;
    for (int i = 0; i < n; ++i)
        out[i].rect = QRectF(left + i * 86.0, height() - 90, 56, 56);
    return out;
}

void GroupCallWindow::press(const QString &id)
{
    GroupCall *call = GroupCall::instance();
    if (id == QLatin1String("mic")) {
        call->setMuted(!call->muted);
    } else if (id == QLatin1String("camera")) {
        call->setCamera(!call->camera);
    } else if (id == QLatin1String("leave")) {
        call->leave();
    } else if (id == QLatin1String("screen")) {
        if (call->screen) {
            call->shareScreen(false);
            return;
        }
        // Sharing starts only once a source has been picked. The source must be set before
        // shareScreen, which uses the one chosen last.
        ScreenPicker::pick(this, [](bool isWindow, qint64 source) {
            CallEngine::instance()->setScreenSource(isWindow, source);
            GroupCall::instance()->shareScreen(true);
        });
    }
}

// Switches between the full window and the pill. The flag changes before the geometry does,
// because resizeEvent reads it to decide about the grip and the tile sizes.
void GroupCallWindow::setCompact(bool on)
{
    if (on == compact)
        return;
    compact = on;
    if (on) {
        // Taken before anything is resized, so that the window returns to the same place and size.
        normalGeometry = geometry();
        QRect area(0, 0, 1280, 800);
        if (QScreen *s = screen())
            area = s->availableGeometry();
        else if (QScreen *primary = QGuiApplication::primaryScreen())
            area = primary->availableGeometry();
        // The minimum must go first, or Qt would hold the pill at 520x420 instead of 300x64.
        setMinimumSize(0, 0);
        // Near the top right of the window's screen: on one 1920 wide the pill covers x 1607 to
        // 1906.
        setGeometry(area.right() - 312, area.top() + 72, 300, 64);
    } else {
        setMinimumSize(520, 420);
        if (!normalGeometry.isNull())
            setGeometry(normalGeometry);
    }
    grip->setVisible(!compact);
    // The two shapes use different control names, so a highlight from one has no meaning in the
    // other.
    hover.clear();
    update();
}

// Tells the call how large each remote tile is in device pixels. As a pill or while hidden it
// sends nothing, and the sizes sent last stay in force.
void GroupCallWindow::sendTileSizes()
{
    if (compact || !isVisible())
        return;
    const QList<CallParticipant> people = GroupCall::instance()->participants();
    const QList<QRectF> rects = tiles(int(people.size()));
    const double ratio = devicePixelRatioF();
    QHash<QString, QSize> sizes;
    for (int i = 0; i < people.size() && i < rects.size(); ++i) {
        // The local preview comes straight from the engine, so there is no track to request a size
        // for.
        if (people[i].sid == QLatin1String("me"))
            continue;
        sizes.insert(people[i].sid, QSize(int(std::lround(rects[i].width() * ratio)), int(std::lround(rects[i].height() * ratio))));
    }
    GroupCall::instance()->setVideoSizes(sizes);
}

// Names the control under the pointer, for the hover effect only. The pill's names begin with "c",
// and press() does not know them; clicks are resolved in mousePressEvent.
QString GroupCallWindow::controlAt(const QPointF &pos) const
{
    if (compact) {
        if (GroupCall::instance()->mode != GroupCall::Mode::LiveWatch && micCircle(size()).contains(pos))
            return QStringLiteral("cmic");
        if (endCircle(size()).contains(pos))
            return QStringLiteral("cend");
        return {};
    }
    if (hideCircle(size()).contains(pos))
        return QStringLiteral("hide");
    for (const GroupCallButton &b : buttons())
        if (b.rect.contains(pos))
            return b.id;
    return {};
}

// Controls act on the press, not on the release, and return before dragging is set. A press
// anywhere else starts moving the window.
void GroupCallWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Kept in screen coordinates: the window moves with the pointer, so a position inside it would
    // hardly change during a drag.
    pressPos = event->globalPosition().toPoint();
    const QPointF pos = event->position();
    GroupCall *call = GroupCall::instance();
    if (compact) {
        if (call->mode != GroupCall::Mode::LiveWatch && micCircle(size()).contains(pos)) {
            press(QStringLiteral("mic"));
            return;
        }
        if (endCircle(size()).contains(pos)) {
            call->leave();
            return;
        }
    } else {
        if (hideCircle(size()).contains(pos)) {
            setCompact(true);
            return;
        }
        for (const GroupCallButton &b : buttons()) {
            if (b.rect.contains(pos)) {
                press(b.id);
                return;
            }
        }
    }
    dragging = true;
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void GroupCallWindow::mouseMoveEvent(QMouseEvent *event)
{
    // While the window is being moved, no hover is worked out.
    if (dragging) {
        move(event->globalPosition().toPoint() - dragOffset);
        return;
    }
    const QString now = controlAt(event->position());
    if (now == hover)
        return;
    hover = now;
    // The whole pill shows the hand, because a click anywhere on it does something.
    setCursor(!hover.isEmpty() || compact ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void GroupCallWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (compact && dragging) {
        const QPoint moved = event->globalPosition().toPoint() - pressPos;
        // A press on the pill that barely moved counts as a click and opens the full window.
        // Offsets of 2 and 1 add up to 3 and still open it, 3 and 1 do not. The dragging flag
        // rules out presses that hit a control, including the one that has just shrunk the window.
        if (std::abs(moved.x()) + std::abs(moved.y()) < 4)
            setCompact(false);
    }
    dragging = false;
}

void GroupCallWindow::keyPressEvent(QKeyEvent *event)
{
    // On the pill this has no effect, since setCompact returns when nothing changes.
    if (event->key() == Qt::Key_Escape) {
        setCompact(true);
        return;
    }
    if (event->key() == Qt::Key_Space && GroupCall::instance()->mode != GroupCall::Mode::LiveWatch) {
        press(QStringLiteral("mic"));
        return;
    }
    QWidget::keyPressEvent(event);
}

void GroupCallWindow::leaveEvent(QEvent *event)
{
    // No move event comes once the pointer is outside, so the highlight would otherwise remain.
    if (!hover.isEmpty()) {
        hover.clear();
        update();
    }
    QWidget::leaveEvent(event);
}

void GroupCallWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The constructor sizes the window before the grip exists. That works because Qt holds back a
    // hidden widget's resize event until it is shown.
    grip->move(width() - grip->width() - 4, height() - grip->height() - 4);
    grip->setVisible(!compact);
    sendTileSizes();
}

void GroupCallWindow::showEvent(QShowEvent *event)
{
    // The window draws its own rounded shape; outside Windows there is no frame colour to clear.
    QWidget::showEvent(event);
    // Sizes are not sent while the window is hidden, so they are caught up here.
    sendTileSizes();
}

// Collects what paintChrome depends on, buttons and status text included. Anything new that it
// draws from must be added here too, or the cached picture will go on showing the old value.
GroupCallWindow::ChromeState GroupCallWindow::chromeState() const
{
    const GroupCall *call = GroupCall::instance();
    ChromeState state;
    state.size = size();
    state.ratio = devicePixelRatioF();
    state.title = call->title;
    state.status = statusLine();
    state.hover = hover;
    state.mode = int(call->mode);
    state.muted = call->muted;
    state.camera = call->camera;
    state.screen = call->screen;
    state.empty = call->participants().isEmpty();
    return state;
}

// Returns the cached picture of everything but the tiles, redrawn only if its state differs from
// the one it was drawn for. A new video frame changes none of those values, so it costs only a
// copy.
const QImage &GroupCallWindow::chromePicture()
{
    ChromeState now = chromeState();
    if (!chrome.isNull() && now == chromeShows)
        return chrome;
    const QSize pixels(std::max(1, int(std::lround(now.size.width() * now.ratio))),
                       std::max(1, int(std::lround(now.size.height() * now.ratio))));
    if (chrome.size() != pixels)
        chrome = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, paintChrome can draw in the window's logical units while the image holds
    // full device pixels.
    chrome.setDevicePixelRatio(now.ratio);
    chrome.fill(Qt::transparent);
    QPainter p(&chrome);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintChrome(p);
    p.end();
    // Moved only now, after the last use of its size and ratio.
    chromeShows = std::move(now);
    ++chromeCount;
    return chrome;
}

void GroupCallWindow::paintChrome(QPainter &p)
{
    const GroupCall *call = GroupCall::instance();
    const int w = width();
    const int h = height();
    // A filled shape rather than a clip: a rounded clip would make every later drawing go
    // through a mask.
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);

    const QFont titleFont = themeFont(16, 700);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    // Leaving out 120 of the width keeps a long title clear of the shrink button at the right
    // edge.
    p.drawText(QRectF(20, 8, w - 120, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(call->title, Qt::ElideRight, w - 120));
    p.setFont(themeFont(12, 400));
    p.setPen(QColor(255, 255, 255, 160));
    p.drawText(QRectF(20, 30, w - 120, 18), Qt::AlignLeft | Qt::AlignVCenter, statusLine());

    const QRectF hide = hideCircle(size());
    if (hover == QLatin1String("hide")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(hide);
    }
    paintIcon(&p, hide.adjusted(6, 6, -6, -6), QStringLiteral("down"), QColor(255, 255, 255, 220));

    if (call->participants().isEmpty()) {
        p.setFont(themeFont(14, 400));
        p.setPen(QColor(255, 255, 255, 160));
        // The same area that tileRects would fill, so the waiting text stands where the tiles will
        // appear.
        p.drawText(QRectF(0, 56, w, h - 56 - 104), Qt::AlignCenter,
                   call->mode == GroupCall::Mode::LiveWatch ? QStringLiteral("Ждём ведущего…") : QStringLiteral("Подключаемся…"));
    }
    for (const GroupCallButton &b : buttons())
        paintButton(p, b, hover);
}

void GroupCallWindow::paintEvent(QPaintEvent *event)
{
    // Noted for every paint, whatever caused it; frameArrived measures from here when the next
    // video repaint may come.
    lastPaintMs = Clock::instance().monotonicMs();
    ++paintCount;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (compact) {
        paintCompact(p);
        return;
    }
    // The chrome is copied as it stands (it was drawn onto a transparent picture, as the window's
    // own pixels are before a paint), only where this paint reaches. One rectangle at a time, here
    // and for the tiles: inside a rectangular clip the raster engine copies pictures straight,
    // inside any other it goes span by span through its thread pool.
    const QRegion &region = event->region();
    const QImage &chromeImage = chromePicture();
    // Source mode replaces the pixels instead of blending, so the picture's transparent corners
    // end up transparent in the window too.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : region) {
        p.setClipRect(r);
        p.drawImage(QPointF(0, 0), chromeImage);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const GroupCall *call = GroupCall::instance();
    const QList<CallParticipant> people = call->participants();
    const QList<QRectF> rects = tiles(int(people.size()));
    QSet<QString> shown;
    for (int i = 0; i < people.size() && i < rects.size(); ++i) {
        // Recorded for tiles outside the painted region as well. Otherwise a repaint of one video
        // would throw away the cached pictures of all the others.
        shown.insert(people[i].videoTag);
        const QRect area = tileArea(rects[i]);
        if (region.intersects(area)) {
            p.setClipRect(area);
            paintTile(p, rects[i], people[i], call->mode, picture(people[i], rects[i]));
        }
    }
    p.setClipping(false);
    // Pictures of videos no longer shown are let go.
    for (auto it = pictures.begin(); it != pictures.end();)
        it = shown.contains(it.key()) ? std::next(it) : pictures.erase(it);
}

// Draws the pill as a whole on each paint, without the cache used for the full window. The clip
// with a radius of half the height rounds both the gradient and the green strip at the left.
void GroupCallWindow::paintCompact(QPainter &p)
{
    const GroupCall *call = GroupCall::instance();
    const int w = width();
    const int h = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), h / 2.0, h / 2.0);
    p.setClipPath(shape);
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, QColor(43, 58, 103));
    gradient.setColorAt(1, QColor(58, 31, 93));
    p.fillRect(rect(), gradient);
    p.fillRect(QRectF(0, 0, 4, h), speakingRing);

    const bool watch = call->mode == GroupCall::Mode::LiveWatch;
    const QRectF mic = micCircle(size());
    const QRectF end = endCircle(size());
    // Text starts at 18 and ends 8 before the first button. In a pill 300 wide that leaves 186, or
    // 228 for a viewer, who has no microphone button.
    const double textWidth = (watch ? end.left() : mic.left()) - 26;
    const QFont titleFont = themeFont(14, 600);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(18, h / 2.0 - 20, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(call->title, Qt::ElideRight, textWidth));
    const QFont statusFont = themeFont(12, 400);
    p.setFont(statusFont);
    p.setPen(QColor(255, 255, 255, 180));
    p.drawText(QRectF(18, h / 2.0, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(statusFont).elidedText(statusLine(), Qt::ElideRight, textWidth));

    if (!watch) {
        p.setPen(Qt::NoPen);
        // As in the full window, a muted microphone stands out in solid white with a dark, crossed
        // glyph. The hover shade applies only while it is not muted.
        p.setBrush(call->muted ? QColor(Qt::white) : QColor(255, 255, 255, hover == QLatin1String("cmic") ? 70 : 46));
        p.drawEllipse(mic);
        const QColor glyph = call->muted ? QColor(28, 37, 65) : QColor(Qt::white);
        paintIcon(&p, mic.adjusted(9, 9, -9, -9), QStringLiteral("mic"), glyph);
        if (call->muted) {
            p.setPen(QPen(glyph, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(mic.topLeft() + QPointF(10, 10), mic.bottomRight() - QPointF(10, 10));
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(hover == QLatin1String("cend") ? danger.lighter(115) : danger);
    p.drawEllipse(end);
    p.save();
    p.translate(end.center());
    p.rotate(135);
    paintIcon(&p, QRectF(-9, -9, 18, 18), QStringLiteral("phone"), Qt::white);
    p.restore();
}
