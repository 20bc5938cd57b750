// How the story viewer draws itself: the dimmed window, the neighbours' cards, the frame with its
// media, effect and layers, the header, the states and the buttons.
#include "stories/storyviewer.h"

#include "core/clock.h"
#include "services/images.h"
#include "stories/storymedia.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

// Draws the viewer from its current state in one pass per paint event. The opaque background and
// the neighbour cards come first, then the current story clipped to the frame, with its media,
// effect, layers, state and header; the corners, arrows and close button go on top. The scaled
// photo and the picture of the layers are kept between paints and remade when the values stored
// beside them no longer match. Layer drawing may stop halfway and go on in the next paint.
QString timeAgo(const QDateTime &when)
{
    // An invalid date counts as 0 seconds and a date ahead of the clock as a negative number, so
    // both end as "только что". Division cuts down: 59 s is 0 minutes, and 7260 s is 121 minutes
    // and so 2 hours.
    const qint64 seconds = when.isValid() ? when.secsTo(Clock::instance().nowUtc()) : 0;
    const qint64 m = seconds / 60;
    if (m <= 0)
        return QStringLiteral("только что");
    if (m < 60)
        return QStringLiteral("%1 мин назад").arg(m);
    return QStringLiteral("%1 ч назад").arg(m / 60);
}

namespace {

QPainterPath roundedPath(const QRectF &r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

// Returns a reference to a member, not a copy, and the image may be null, which paintEvent checks
// before painting. While a video player exists the photo is not looked at.
const QImage &StoryViewer::mediaImage()
{
    if (videoPlayer)
        return videoFrame;
    if (photo.isNull())
        return photo;
    // Scaling a camera photo to the frame costs far more than a paint may; do it once per size.
    const QRectF f = frameArea();
    // A 4000x3000 photo in a 400x700 frame becomes 400x300 when fitted whole and about 933x700
    // when it fills the frame.
    QSizeF target = QSizeF(photo.size()).scaled(f.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QSize wanted = target.toSize();
    // The check covers the frame size and the fit mode but not the photo, so code that puts in
    // another photo must also empty scaledPhoto, or the old picture stays.
    if (scaledPhoto.isNull() || scaledFor != f.size() || scaledFit != fit) {
        scaledPhoto = wanted.width() < photo.width() ? photo.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : photo;
        scaledFor = f.size();
        scaledFit = fit;
    }
    return scaledPhoto;
}

void StoryViewer::paintOverlay(QPainter &p, const QRectF &cover)
{
    // Layers never move while watched (effects move the media only), so they are drawn once per
    // size into one picture: large text is outlined glyph by glyph and would cost a frame each
    // paint. A sticker arriving later remakes it (onImageReady).
    const qreal ratio = devicePixelRatioF();
    // The layers are told apart by the address of their data, which is cheap but does not see a
    // change made in place; such a change has to reset the picture itself. The position of cover
    // is left out, since the picture is drawn from (0, 0) and a move needs no redraw.
    if (layersOf != layers.constData() || layersFor != cover.size() || layersRatio != ratio) {
        layersOf = layers.constData();
        layersFor = cover.size();
        layersRatio = ratio;
        // Sized in device pixels: a 400x700 cover at ratio 1.5 needs 600x1050. The ratio set on
        // the image lets the painter below go on working in the cover's own units.
        layerImage = QImage((cover.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        layerImage.setDevicePixelRatio(ratio);
        layerImage.fill(Qt::transparent);
        // Progress belongs to the picture. Kept over a fresh transparent image, it would make the
        // drawing resume in the middle and leave out the earlier layers.
        layerProgress = {};
        layersDrawn = false;
    }
    if (!layersDrawn) {
        // A hostile overlay (a hundred wide strokes across the frame, long texts at the largest
        // size) takes the better part of a second to draw: each paint draws what fits in a part
        // of a frame and asks for the next paint, so the window keeps answering meanwhile.
        constexpr qint64 budgetMs = 10;
        const Clock &clock = Clock::instance();
        const qint64 until = clock.monotonicMs() + budgetMs;
        QPainter lp(&layerImage);
        layersDrawn = story::paintLayersFrom(lp, QRectF(QPointF(), cover.size()), layers, nullptr, layerProgress,
                                             [&clock, until] { return clock.monotonicMs() >= until; });
        // The update is queued, so it is asked for after this paint has returned and waiting input
        // gets a turn. Until the drawing is done, the unfinished picture is shown.
        if (!layersDrawn)
            QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    }
    p.drawImage(cover.topLeft(), layerImage);
}

void StoryViewer::paintEvent(QPaintEvent *)
{
    if (!tickTimer->isActive())
        tickTimer->start();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Opaque, so that a frame repaints this widget alone and not the window under it (at the
    // near-full dimming the window's own picture hardly showed through anyway).
    const QColor background(10, 12, 16);
    p.fillRect(rect(), background);
    paintSide(p, -1);
    paintSide(p, 1);

    const QRectF f = frameArea();
    p.save();
    // Media that fills the frame and effect transforms can reach past its edges; the clip keeps
    // them off the neighbours. It is a plain rectangle, and the rounding is painted once the clip
    // is gone.
    p.setClipRect(f);
    p.fillRect(f, Qt::black);
    if (const story::Story *s = currentStory()) {
        const qint64 t = position();
        const double level = story::effectLevel(effect, t, s->envelope, s->musicStartMs);
        const QTransform transform = effect.kind == 0 ? QTransform() : story::effectTransform(effect.kind, level, t / 1000.0, f);
        const QImage &image = mediaImage();
        if (!image.isNull())
            story::paintMedia(p, f, image, fit, transform);
        if (ready) {
            if (effect.kind != 0)
                story::paintEffect(p, effect.kind, level, t / 1000.0, f);
            if (!layers.isEmpty())
                paintOverlay(p, story::coverRect(f));
        }
        if (failed) {
            p.setPen(QColor(255, 255, 255, 180));
            p.setFont(Theme::instance().font(15, 400));
            p.drawText(f, Qt::AlignCenter, QStringLiteral("Не удалось открыть"));
        } else if (!ready) {
            QRectF spinner(0, 0, 36, 36);
            spinner.moveCenter(f.center());
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree, so 4320 is a 270 degree arc. The start
            // makes one clockwise turn per 1000 of now(): at 250 it is -90 degrees, passed as
            // -1440.
            p.drawArc(spinner, int(-((now() % 1000) * 360 / 1000)) * 16, 4320);
        }
        paintHeader(p, f);
        if (viewersOpen)
            paintViewers(p, f);
    }
    p.restore();
    story::paintCorners(p, f, 14, background);

    for (int d : {-1, 1}) {
        if (d < 0 && frameIndex <= 0 && groupIndex <= 0)
            continue;
        const QRectF r = arrowRect(d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, r.contains(hoverPos) ? 46 : 26));
        p.drawEllipse(r);
        const QPointF c = r.center();
        const double e = d < 0 ? 4 : -4;
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(c.x() + e, c.y() - 8), QPointF(c.x() - e, c.y()));
        p.drawLine(QPointF(c.x() - e, c.y()), QPointF(c.x() + e, c.y() + 8));
    }
    const QRectF close = closeRect();
    paintIcon(&p, close.adjusted(8, 8, -8, -8), QStringLiteral("close"),
              close.contains(hoverPos) ? QColor(Qt::white) : QColor(255, 255, 255, 170));
}

void StoryViewer::paintSide(QPainter &p, int d)
{
    const int g = groupIndex + d;
    if (g < 0 || g >= groups.size())
        return;
    const QRectF card = sideRect(d);
    if (card.right() < 0 || card.left() > width())
        return;
    const story::Group &group = groups.at(g);
    if (group.stories.isEmpty())
        return;
    int shown = 0;
    for (int i = 0; i < group.stories.size(); ++i)
        if (!group.stories.at(i).isViewed) {
            shown = i;
            break;
        }
    const story::Story &s = group.stories.at(shown);
    p.save();
    p.setClipPath(roundedPath(card, 10));
    p.fillRect(card, QColor(30, 32, 38));
    if (!s.isVideo) {
        const QString url = story::playableUrl(s.mediaUrl, preview);
        if (!url.isEmpty() && !url.startsWith(QLatin1String("file:")))
            story::paintMedia(p, card, Images::instance()->get(url), false, QTransform());
    }
    p.fillRect(card, QColor(0, 0, 0, card.contains(hoverPos) ? 90 : 140));
    p.restore();
    const QPointF c = card.center();
    paintAvatar(&p, QRectF(c.x() - 23, c.y() - 33, 46, 46), group.avatarUrl, group.displayName, group.userId, QString());
    p.setPen(Qt::white);
    p.setFont(Theme::instance().font(13, 600));
    p.drawText(QRectF(card.left() + 6, c.y() + 22, card.width() - 12, 20), Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(group.displayName, Qt::ElideRight, int(card.width() - 12)));
}

// Must be called with a current story, as paintEvent does, because the indexes are used unchecked.
// Fonts are set before each measurement, since fontMetrics() measures with the painter's font at
// that moment.
void StoryViewer::paintHeader(QPainter &p, const QRectF &f)
{
    const story::Group &group = groups.at(groupIndex);
    const story::Story &s = group.stories.at(frameIndex);
    const Theme &theme = Theme::instance();

    QLinearGradient shade(f.topLeft(), QPointF(f.left(), f.top() + 120));
    shade.setColorAt(0, QColor(0, 0, 0, 138));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(f.left(), f.top(), f.width(), 120), shade);

    const QList<QPair<int, int>> runs = story::batchRuns(group);
    int runIndex = 0;
    // Runs are half-open. With runs (0,3) and (3,5) and frame 4, the run is (3,5), two bars are
    // drawn, the second is current and the text says 2/2. Without runs the frame stands alone as
    // one bar, which also keeps k from being 0 in the division below.
    QPair<int, int> run{frameIndex, frameIndex + 1};
    if (!runs.isEmpty()) {
        run = runs.first();
        for (int i = 0; i < runs.size(); ++i)
            if (frameIndex >= runs.at(i).first && frameIndex < runs.at(i).second) {
                run = runs.at(i);
                runIndex = i;
            }
    }
    const int k = run.second - run.first;
    const int at = frameIndex - run.first;
    // Margins of 8 on both sides and gaps of 4: a 400 wide frame with five bars gives (400 - 16 -
    // 16) / 5 = 73.6 each.
    const double w = (f.width() - 16 - (k - 1) * 4) / k;
    const double prog = progress();
    p.setPen(Qt::NoPen);
    for (int i = 0; i < k; ++i) {
        const QRectF bar(f.left() + 8 + i * (w + 4), f.top() + 8, w, 2.5);
        p.setBrush(QColor(255, 255, 255, 77));
        p.drawRoundedRect(bar, 1.25, 1.25);
        double fill = i < at ? w : (i == at && prog > 0 ? prog * w : 0);
        if (fill > 0) {
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(bar.left(), bar.top(), fill, bar.height()), 1.25, 1.25);
        }
    }

    paintAvatar(&p, QRectF(f.left() + 12, f.top() + 20, 36, 36), group.avatarUrl, group.displayName, group.userId, QString());
    // An own story outside preview keeps 96 free at the right, so a 400 wide frame leaves W = 248.
    // The name gets 50 less, room for what paintName puts right after it.
    const double reserve = s.isOwn && !preview ? 96 : 16;
    const double W = f.width() - 56 - reserve;
    p.setFont(theme.font(14, 600));
    p.setPen(Qt::white);
    const QString name = p.fontMetrics().elidedText(group.displayName, Qt::ElideRight, int(std::max(0.0, W - 50)));
    p.drawText(QRectF(f.left() + 56, f.top() + 20, W, 18), Qt::AlignLeft | Qt::AlignVCenter, name);
    paintName(&p, f.left() + 56 + p.fontMetrics().horizontalAdvance(name), QRectF(f.left() + 56, f.top() + 20, W, 18), group.user);

    QString second = timeAgo(s.createdAt);
    if (runs.size() >= 2)
        second += QStringLiteral(" · история %1/%2").arg(runIndex + 1).arg(runs.size());
    p.setFont(theme.font(12, 400));
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(QRectF(f.left() + 56, f.top() + 38, W, 16), Qt::AlignLeft | Qt::AlignVCenter, second);

    if (isPaused() && !holding && !viewersOpen) {
        const QPointF c = f.center();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(c, 36, 36);
        p.setBrush(QColor(255, 255, 255, 220));
        const QPointF triangle[] = {{c.x() - 14, c.y() - 20}, {c.x() - 14, c.y() + 20}, {c.x() + 20, c.y()}};
        p.drawPolygon(triangle, 3);
    }

    if (!s.musicLabel.isEmpty()) {
        p.setFont(theme.font(12, 600));
        p.setPen(Qt::white);
        const QString line = QStringLiteral("♪ ") + s.musicLabel;
        p.drawText(QRectF(f.left() + 14, f.top() + 60, f.width() - 28, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(line, Qt::ElideRight, int(f.width() - 28)));
    }

    if (preview) {
        p.setFont(theme.font(12, 600));
        const QString label = QStringLiteral("Предпросмотр");
        const double pw = p.fontMetrics().horizontalAdvance(label) + 20;
        const QRectF pill(f.center().x() - pw / 2, f.bottom() - 56, pw, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 138));
        p.drawRoundedRect(pill, 12, 12);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, label);
        // Leaves before paintActions, so a preview gets nothing that call draws.
        return;
    }
    paintActions(p, f, s);
}
