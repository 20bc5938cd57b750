/*
 * Covers a window with a dark layer that plays one video under its own controls. Frames from the
 * player enter frameArrived(), are converted and scaled on a two-thread pool by convertNext(),
 * return to the GUI thread through a future watcher and end in showFrame(), which stores them in
 * frame for the child VideoScreen to draw. The viewer itself paints the backdrop, the messages and
 * the controls, and the same rectangle methods serve painting, hover and presses. fail() is final:
 * once unplayable is set, later frames and errors are ignored.
 */
#include "chat/videoviewer.h"
#include "core/accountsession.h"

#include "core/clock.h"
#include "platform/mediadevices.h"
#include "platform/mediaplayer.h"
#include "services/downloads.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "services/player.h"
#include "services/posters.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>

namespace {

// Draws the picture that the viewer owns; the viewer replaces the image in place and then calls
// update(). Each paint fills the whole widget, as WA_OpaquePaintEvent demands, and in return Qt
// need not repaint the viewer beneath it for every frame.
class VideoScreen : public QWidget
{
public:
    VideoScreen(QWidget *parent, const QImage *picture) : QWidget(parent), picture(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Presses and moves over the picture reach the viewer, where a press toggles playback.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A picture of exactly the widget's size is copied unscaled. After a resize, or on a
        // high-density screen where the image has more pixels than the widget has units, it is
        // fitted to the rectangle.
        if (picture->size() == size()) {
            p.drawImage(0, 0, *picture);
            return;
        }
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), *picture);
    }

private:
    const QImage *picture;
};

} // namespace

VideoViewer *VideoViewer::open(QWidget *anchor, const Attachment &video)
{
    if (!anchor)
        return nullptr;
    QWidget *window = anchor->window();
    // The window is the parent and closing deletes the viewer, so a caller must not use the
    // returned pointer after that.
    auto *viewer = new VideoViewer(window, video);
    AccountSession::adopt(viewer);
    viewer->setGeometry(window->rect());
    viewer->show();
    viewer->raise();
    viewer->setFocus(Qt::OtherFocusReason);
    return viewer;
}

QUrl VideoViewer::playableUrl(const QString &text)
{
    const QUrl url(absoluteUrl(text), QUrl::TolerantMode);
    // An empty URL stands for a refusal; the constructor tests for it and loads nothing.
    return isFetchableMedia(url) ? url : QUrl();
}

VideoViewer::VideoViewer(QWidget *window, const Attachment &v) : QWidget(window), video(v)
{
    // Without any audio device the media framework must not be handed an output at all.
    player = new MediaPlayer(MediaDevices::audioOutputs().isEmpty() ? MediaPlayer::Video : MediaPlayer::Audio | MediaPlayer::Video, this);
    // The screen keeps this pointer, so frame has to stay a member that is changed in place.
    screen = new VideoScreen(this, &frame);
    screen->hide();
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    // Lets eventFilter() keep the viewer as large as the window.
    window->installEventFilter(this);
    Player::instance()->stop();
    converter.setMaxThreadCount(2);
    connect(player, &MediaPlayer::videoFrameChanged, this, &VideoViewer::frameArrived);
    // The position moves only the seek bar and the times.
    connect(player, &MediaPlayer::positionChanged, this, [this] { update(0, height() - 80, width(), 80); });
    connect(player, &MediaPlayer::playbackStateChanged, this, qOverload<>(&QWidget::update));
    connect(player, &MediaPlayer::mediaStatusChanged, this, [this](MediaPlayer::MediaStatus status) {
        if (status == MediaPlayer::EndOfMedia) {
            // At the end the player is left paused at 0, so the play button starts the video over.
            player->pause();
            player->setPosition(0);
        }
        update();
    });
    // A video that cannot be fetched or decoded, or the media module missing: the viewer says
    // why instead of loading forever.
    connect(player, &MediaPlayer::errorOccurred, this, [this](MediaPlayer::Error error) {
        // Asked first: when the media module is missing, that is the reason shown, whatever error
        // code came with it.
        const QString missing = MediaDevices::unavailable();
        if (!missing.isEmpty())
            fail(missing);
        else if (error == MediaPlayer::FormatError)
            fail(QStringLiteral("такой формат не воспроизводится"));
        else if (error == MediaPlayer::AccessDeniedError)
            fail(QStringLiteral("нет доступа к файлу"));
        else if (error != MediaPlayer::NoError)
            fail(QStringLiteral("файл не скачался"));
    });
    const QUrl source = playableUrl(video.url);
    if (source.isEmpty()) {
        // firstFrameWait is not created on this path, which is why fail() tests it before stopping
        // it.
        refusedSource = true;
        return;
    }
    // A source that never answers gives no error at all: no picture in a few seconds is a
    // failure of its own.
    firstFrameWait = new Timer(this);
    firstFrameWait->setSingleShot(true);
    firstFrameWait->setInterval(firstFrameWaitMs);
    connect(firstFrameWait, &Timer::timeout, this, [this] {
        // shown counts converted video frames and not the poster, so a poster on screen does not
        // pass for an answer.
        if (shown == 0)
            fail(QStringLiteral("нет ответа от сервера"));
    });
    firstFrameWait->start();
    // Gives the viewer a picture before the first frame; a null poster is ignored by showFrame()
    // and the loading text stays.
    showFrame(Posters::instance()->poster(video.url));
    player->setSource(source);
    player->play();
}

// The first reason stays. It is stored before stop(), so that errors or frames arriving during the
// stop are ignored, and frame is emptied because paintEvent() writes the message only when there
// is no picture.
void VideoViewer::fail(const QString &why)
{
    if (!unplayable.isEmpty())
        return;
    unplayable = why;
    if (firstFrameWait)
        firstFrameWait->stop();
    player->stop();
    waiting = VideoFrame();
    frame = QImage();
    screen->hide();
    update();
}

VideoViewer::~VideoViewer()
{
    // Nothing the media framework says while it winds down may reach a viewer half destroyed;
    // stopping first lets it finish before its sink and output go, and no conversion may still
    // hold one of its frames.
    player->disconnect(this);
    player->stop();
    waiting = VideoFrame();
    // Blocks until the running tasks are done. They work on their own copies of the frame and the
    // promise and touch nothing of the viewer.
    converter.waitForDone();
    delete player;
    player = nullptr;
}

void VideoViewer::frameArrived(const VideoFrame &videoFrame)
{
    if (!unplayable.isEmpty())
        return;
    // One slot, and the newest frame wins: if frames 3, 4 and 5 arrive while 1 and 2 are being
    // converted, 3 and 4 are dropped and 5 is next. Slow conversion thus skips frames instead of
    // building a queue.
    waiting = videoFrame;
    if (converting < converter.maxThreadCount())
        convertNext();
}

void VideoViewer::convertNext()
{
    VideoFrame next = waiting;
    // Emptied so that a finishing worker does not convert the same frame again.
    waiting = VideoFrame();
    if (!next.isValid())
        return;
    ++converting;
    // Two workers can finish out of order. The number lets the handler drop a picture older than
    // the one on screen: if 9 was shown first, 8 is discarded.
    const quint64 sequence = ++nextSequence;
    // Scaled on the worker to the size it is shown at, so that the GUI thread only copies it.
    QSizeF box = next.size();
    // The margins have to match those in videoRect(), or each picture would be scaled again when
    // painted. In a 1280 by 800 window the box is 1200 by 650 and a 1920 by 1080 frame becomes
    // 1156 by 650, or 2312 by 1300 pixels at a device ratio of 2. The lower bound of 1 keeps a
    // tiny window from giving a negative size.
    box.scale(QSizeF(width() - 80, height() - 150).expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    const QSize target = (box.toSize() * devicePixelRatioF()).expandedTo(QSize(1, 1));
    // Thirty frames a second leave no time for a smooth scale; a still picture gets one.
    const bool smooth = player->playbackState() != MediaPlayer::PlayingState;
    // Shared because QPromise can only be moved, while a task kept as a std::function has to be
    // copyable.
    auto promise = std::make_shared<QPromise<QImage>>();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, sequence] {
        watcher->deleteLater();
        // The count is raised and lowered on the GUI thread alone, so it needs no lock.
        --converting;
        // result() needs a result to exist, hence the count is asked first.
        if (watcher->future().resultCount() > 0 && sequence > shownSequence) {
            QImage image = watcher->future().result();
            // A conversion that was under way when fail() ran must not put a picture over the
            // message.
            if (!image.isNull() && unplayable.isEmpty()) {
                shownSequence = sequence;
                ++shown;
                showFrame(std::move(image));
            }
        }
        // Done after a discarded picture too, or the newest frame would lie here until another one
        // arrived.
        if (waiting.isValid())
            convertNext();
    });
    // Set after the connection above, so that the finish cannot be missed.
    watcher->setFuture(promise->future());
    promise->start();
    converter.start([promise, next, target, smooth]() mutable {
        QImage image = next.toImage();
        if (!image.isNull() && image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        // QPainter draws these two formats fast; others are converted once here rather than at the
        // cost of the GUI thread.
        if (!image.isNull() && image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Releases the decoded frame before the result is published.
        next = VideoFrame();
        promise->addResult(image);
        promise->finish();
    });
}

void VideoViewer::showFrame(QImage image)
{
    if (image.isNull())
        return;
    const bool resized = image.size() != frame.size();
    frame = std::move(image);
    // The screen's place depends on the picture's proportions, so it is set at the first picture
    // and when the size changes; the viewer's own repaint then removes the loading text. Frames of
    // equal size repaint just the child.
    if (resized || screen->isHidden()) {
        placeScreen();
        screen->show();
        update();
    }
    screen->update();
}

void VideoViewer::placeScreen()
{
    screen->setGeometry(videoRect().toAlignedRect());
}

void VideoViewer::resizeEvent(QResizeEvent *)
{
    // The picture at hand is stretched to its new place; the next frame is converted for the new
    // size.
    if (!frame.isNull())
        placeScreen();
}

// 65000 ms gives 1:05 and 3725000 ms gives 1:02:05; the hours appear from 3600 s on. Less than a
// second, negative values included, gives 0:00.
QString VideoViewer::timeText(qint64 ms)
{
    qint64 s = ms / 1000;
    if (s < 1)
        s = 0;
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QRectF VideoViewer::saveRect() const { return QRectF(width() - 206, 18, 128, 38); }
QRectF VideoViewer::closeRect() const { return QRectF(width() - 60, 18, 38, 38); }
QRectF VideoViewer::playRect() const { return QRectF(40, height() - 62, 40, 40); }
// The bar ends 140 px before the right edge; paintEvent() puts the times there, 120 px wide after
// a gap of 12.
QRectF VideoViewer::seekBarRect() const { return QRectF(96, height() - 50, width() - 236, 16); }

QRectF VideoViewer::videoRect() const
{
    if (frame.isNull())
        return {};
    QSizeF s = frame.size();
    s.scale(QSizeF(width() - 80, height() - 150).expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    // Centred between a margin of 70 px at the top and one of 80 px at the bottom, which make up
    // the 150 taken off the height.
    return QRectF(QPointF((width() - s.width()) / 2, (height() - 150 - s.height()) / 2 + 70), s);
}

void VideoViewer::seekTo(double x)
{
    const qint64 duration = player->duration();
    if (duration <= 0)
        return;
    const QRectF bar = seekBarRect();
    // In a 1280 px wide viewer the bar runs from 96 to 1140, so x = 357 gives 261 / 1044 = 0.25,
    // or 15 s into a one-minute video. A drag past either end stays at that end.
    const double f = std::clamp((x - bar.left()) / bar.width(), 0.0, 1.0);
    player->setPosition(qint64(duration * f));
}

void VideoViewer::togglePlay()
{
    if (player->playbackState() == MediaPlayer::PlayingState)
        player->pause();
    else
        player->play();
}

bool VideoViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// 1 is save, 2 close, 3 play and 0 anything else; paintEvent() brightens the control whose number
// is in hoverZone, so the two have to agree.
int VideoViewer::zoneAt(QPointF pos) const
{
    if (saveRect().contains(pos))
        return 1;
    if (closeRect().contains(pos))
        return 2;
    if (playRect().contains(pos))
        return 3;
    return 0;
}

void VideoViewer::mouseMoveEvent(QMouseEvent *event)
{
    const int zone = zoneAt(event->position());
    if (zone != hoverZone) {
        hoverZone = zone;
        setCursor(zone ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    if (seeking) {
        // The drag ends at the first move that comes without the left button held.
        if (event->buttons() & Qt::LeftButton)
            seekTo(event->position().x());
        else
            seeking = false;
    }
}

void VideoViewer::leaveEvent(QEvent *)
{
    if (hoverZone != 0) {
        hoverZone = 0;
        unsetCursor();
        update();
    }
}

void VideoViewer::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // The order of the tests matters: the controls come before the last one, which closes the
    // viewer on a press beside the picture. In the bottom 80 px a press that just misses a control
    // does nothing.
    if (closeRect().contains(pos)) {
        close();
    } else if (saveRect().contains(pos)) {
        downloadFile(video);
    } else if (playRect().contains(pos) || videoRect().contains(pos)) {
        togglePlay();
    } else if (seekBarRect().adjusted(0, -8, 0, 8).contains(pos)) {
        // A press is accepted 8 px above and below the bar as well, 32 px in all, and from here on
        // mouseMoveEvent() goes on seeking.
        seeking = true;
        seekTo(pos.x());
    } else if (pos.y() < height() - 80) {
        close();
    }
}

void VideoViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        togglePlay();
        break;
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Left:
        // Jumps of 5 s, held at 0 here and at the duration in the other direction.
        player->setPosition(std::max<qint64>(0, player->position() - 5000));
        break;
    case Qt::Key_Right:
        player->setPosition(std::min(player->duration(), player->position() + 5000));
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VideoViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    p.fillRect(rect(), QColor(0, 0, 0, 235));
    // refusedSource is asked first because the constructor stores no reason in unplayable for it,
    // and the text would otherwise say that the video is loading.
    if (frame.isNull()) {
        p.setPen(QColor(255, 255, 255, 180));
        p.setFont(t.font(15, 400));
        p.drawText(rect(), Qt::AlignCenter,
                   refusedSource        ? QStringLiteral("Это видео не открывается: ссылка не ведёт на сервер")
                   : !unplayable.isEmpty() ? QStringLiteral("Это видео не открывается: ") + unplayable
                                          : QStringLiteral("Загружаем…"));
    }
    // The picture itself is the screen child's.
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QFont titleFont = t.font(14, 600);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(24, 18, width() - 246, 38), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(video.name, Qt::ElideMiddle, width() - 246));

    // Save and close, the same as in the image viewer.
    const QRectF save = saveRect();
    QPainterPath savePath;
    savePath.addRoundedRect(save, 19, 19);
    p.fillPath(savePath, QColor(255, 255, 255, hoverZone == 1 ? 85 : 40));
    const QString saveText = QStringLiteral("Сохранить");
    const double tw = QFontMetricsF(titleFont).horizontalAdvance(saveText);
    // 26 is the 20 px icon plus a 6 px gap, so icon and word are centred as one.
    const double ix = save.center().x() - (tw + 26) / 2;
    paintIcon(&p, QRectF(ix, save.center().y() - 10, 20, 20), QStringLiteral("download"), Qt::white);
    p.setPen(Qt::white);
    p.drawText(QRectF(ix + 26, save.top(), tw + 2, save.height()), Qt::AlignLeft | Qt::AlignVCenter, saveText);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, hoverZone == 2 ? 85 : 40));
    p.drawEllipse(closeRect());
    paintIcon(&p, closeRect().adjusted(9, 9, -9, -9), QStringLiteral("close"), Qt::white);

    const QRectF play = playRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, hoverZone == 3 ? 85 : 40));
    p.drawEllipse(play);
    p.setBrush(Qt::white);
    const QPointF c = play.center();
    if (player->playbackState() == MediaPlayer::PlayingState) {
        p.drawRoundedRect(QRectF(c.x() - 7, c.y() - 8, 5, 16), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 8, 5, 16), 1.5, 1.5);
    } else {
        // The tip lies 9 px right of the centre and the base 5 px left, which puts the triangle's
        // centre of mass within a third of a pixel of the circle's.
        const QPointF triangle[3] = {{c.x() - 5, c.y() - 9}, {c.x() + 9, c.y()}, {c.x() - 5, c.y() + 9}};
        p.drawPolygon(triangle, 3);
    }

    const qint64 duration = player->duration();
    const qint64 position = player->position();
    // Without a duration the knob rests at the left end, and nothing is divided by zero.
    const double f = duration < 1 ? 0 : std::clamp(double(position) / duration, 0.0, 1.0);
    const QRectF bar = seekBarRect();
    const double cy = bar.center().y();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(bar.left(), cy - 2, bar.width(), 4), 2, 2);
    p.setBrush(t.accent);
    p.drawRoundedRect(QRectF(bar.left(), cy - 2, bar.width() * f, 4), 2, 2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(bar.left() + bar.width() * f, cy), 6, 6);

    p.setPen(Qt::white);
    p.setFont(t.font(13, 400));
    p.drawText(QRectF(bar.right() + 12, bar.top() - 4, 120, 24), Qt::AlignLeft | Qt::AlignVCenter,
               timeText(position) + QStringLiteral(" / ") + timeText(duration));
}
