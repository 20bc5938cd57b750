/*
 * Builds the viewer over a window and runs its playback, timing and input. Clicks, keys, the tick
 * timer and the end of a video can lead through next, previous and switchUser to setCurrent, which
 * resets the per-frame state, loads the media and starts the music. A photo may arrive later
 * through onImageReady and a video's first picture through onVideoFrame; until then ready is false
 * and progress stands at zero. Pausing and progress share startedAt and pausedAt, both on the
 * scale of now(). The code here calls stopMedia before close, so sound ends at once while the
 * objects are deleted later.
 */
#include "stories/storyviewer.h"

#include "core/accountsession.h"
#include "core/clock.h"
#include "platform/mediaplayer.h"
#include "services/images.h"
#include "stories/storymedia.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// The query is cut off before the ending is compared, so clip.MP4?x=1 counts as a video and
// photo.jpg?f=a.mp4 does not.
bool looksLikeVideo(const QString &url)
{
    const QString path = url.section(QLatin1Char('?'), 0, 0).toLower();
    for (const char *ext : {".mp4", ".mov", ".webm", ".mkv", ".m4v", ".3gp", ".avi"})
        if (path.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

// Gives 0 when every frame was viewed, so the author starts over, and also for an empty group,
// where 0 is no valid index; currentStory checks the range before use.
int firstUnviewed(const story::Group &group)
{
    for (int i = 0; i < group.stories.size(); ++i)
        if (!group.stories.at(i).isViewed)
            return i;
    return 0;
}

} // namespace

StoryViewer::StoryViewer(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down, and hoverPos and the cursor
    // would not follow the mouse.
    setMouseTracking(true);
    setGeometry(window->rect());
    // A child widget is not resized along with its parent, so the window's resize events are
    // watched in eventFilter.
    window->installEventFilter(this);
    // Times count from here, so now() is not negative and -1 in pausedAt is free to mean not
    // paused.
    clockOrigin = Clock::instance().monotonicMs();
    holdTimer = new Timer(this);
    holdTimer->setSingleShot(true);
    // A press released before 250 ms ends as a click; a longer one inside the frame pauses until
    // release.
    holdTimer->setInterval(250);
    connect(holdTimer, &Timer::timeout, this, [this] {
        holding = true;
        pause();
    });
    // Single-shot, armed again by every paint: a viewer in a window that is not on screen
    // paints nothing, so its clock waits; the first paint back steps on where the time is.
    tickTimer = new Timer(this);
    tickTimer->setSingleShot(true);
    tickTimer->setInterval(16);
    connect(tickTimer, &Timer::timeout, this, &StoryViewer::tick);
    tickTimer->start();
    connect(Images::instance(), &Images::ready, this, &StoryViewer::onImageReady);
}

StoryViewer::~StoryViewer()
{
    stopMedia();
}

// An unknown userId falls back to the first author. With no groups at all setCurrent finds no
// frame and closes the viewer, so the returned pointer then lasts just until the event loop
// deletes it.
StoryViewer *StoryViewer::open(QWidget *anchor, const QList<story::Group> &groups, const QString &userId, bool preview)
{
    QWidget *window = anchor ? anchor->window() : nullptr;
    if (!window)
        return nullptr;
    auto *viewer = AccountSession::adopt(new StoryViewer(window));
    viewer->groups = groups;
    viewer->preview = preview;
    int g = 0;
    for (int i = 0; i < groups.size(); ++i)
        if (groups.at(i).userId == userId) {
            g = i;
            break;
        }
    const int f = groups.isEmpty() ? 0 : firstUnviewed(groups.at(g));
    viewer->show();
    viewer->raise();
    viewer->setFocus(Qt::OtherFocusReason);
    viewer->setCurrent(g, f);
    return viewer;
}

qint64 StoryViewer::now() const
{
    return Clock::instance().monotonicMs() - clockOrigin;
}

// The pointer leads into groups, so it must not be used after that list changes; setCurrent, like
// and removeCurrent copy the story first for this reason.
const story::Story *StoryViewer::currentStory() const
{
    if (groupIndex < 0 || groupIndex >= groups.size())
        return nullptr;
    const story::Group &g = groups.at(groupIndex);
    if (frameIndex < 0 || frameIndex >= g.stories.size())
        return nullptr;
    return &g.stories.at(frameIndex);
}

void StoryViewer::setCurrent(int group, int frame)
{
    groupIndex = group;
    frameIndex = frame;
    const story::Story *shown = currentStory();
    if (!shown) {
        stopMedia();
        close();
        return;
    }
    const story::Story s = *shown;
    const story::Overlay overlay = story::parseOverlay(s.overlaysJson);
    layers = overlay.layers;
    layersOf = nullptr;
    effect = overlay.effect;
    fit = overlay.fit;
    photo = QImage();
    videoFrame = QImage();
    scaledPhoto = QImage();
    ready = false;
    failed = false;
    pausedAt = -1;
    holding = false;
    viewersOpen = false;
    startedAt = now();
    if (videoPlayer) {
        // Nothing the old player still says (a late error) may reach the new frame.
        disconnect(videoPlayer, nullptr, this, nullptr);
        videoPlayer->stop();
        // Deleted by the event loop, because at the end of a video this runs inside that player's
        // own signal.
        videoPlayer->deleteLater();
    }
    videoPlayer = nullptr;

    // Comes after pausedAt is reset, since startMusic asks isPaused before it restarts a track
    // already loaded.
    startMusic(s);

    const QString url = story::playableUrl(s.mediaUrl, preview);
    if (s.isVideo || looksLikeVideo(s.mediaUrl)) {
        if (url.isEmpty()) {
            // A failed frame also counts as ready: it then stays up for the story's duration and
            // tick moves on, where a frame that is not ready would wait for good.
            failed = true;
            ready = true;
        } else {
            videoPlayer = new MediaPlayer(MediaPlayer::Audio | MediaPlayer::Video, this);
            // A story with its own music track mutes the video, so the two do not sound together.
            videoPlayer->setMuted(!s.musicUrl.isEmpty());
            connect(videoPlayer, &MediaPlayer::videoFrameChanged, this, &StoryViewer::onVideoFrame);
            connect(videoPlayer, &MediaPlayer::errorOccurred, this, [this, player = videoPlayer] {
                if (player != videoPlayer)
                    return;
                failed = true;
                ready = true;
                update();
            });
            connect(videoPlayer, &MediaPlayer::mediaStatusChanged, this, [this, player = videoPlayer](MediaPlayer::MediaStatus status) {
                if (status == MediaPlayer::EndOfMedia && player == videoPlayer)
                    next();
            });
            videoPlayer->setSource(QUrl(url));
            videoPlayer->play();
        }
    } else if (url.isEmpty()) {
        // An address we may not load (a stranger's story naming a file on this machine).
        failed = true;
        ready = true;
    } else if (url.startsWith(QLatin1String("file:"))) {
        photo = story::readPicture(QUrl(url).toLocalFile());
        ready = !photo.isNull();
        failed = photo.isNull();
        if (failed)
            ready = true;
    } else {
        // A null picture is taken as still to come: ready stays false until onImageReady fills it
        // in and restarts the clock.
        photo = Images::instance()->get(url);
        ready = !photo.isNull();
    }

    if (!s.isViewed && !preview) {
        story::Feed::instance()->markViewed(s.id);
        // The local copy is marked too, so firstUnviewed passes over this frame when the user
        // comes back to the author.
        groups[groupIndex].stories[frameIndex].isViewed = true;
    }
    update();
}

// Frames that share a track keep one player, so the music runs on without loading again.
// loadedMusic holds the story's own address, not the playable one, because that is what the next
// frame is compared with.
void StoryViewer::startMusic(const story::Story &frame)
{
    if (musicPlayer && !frame.musicUrl.isEmpty() && frame.musicUrl == loadedMusic) {
        // Small drift is left alone to avoid an audible jump: with a start of 30000 ms a player at
        // 31200 plays on, one at 35000 goes back to 30000.
        if (std::abs(musicPlayer->position() - frame.musicStartMs) > 1500)
            musicPlayer->setPosition(frame.musicStartMs);
        if (!isPaused())
            musicPlayer->play();
        return;
    }
    if (musicPlayer) {
        musicPlayer->stop();
        musicPlayer->deleteLater();
    }
    musicPlayer = nullptr;
    loadedMusic.clear();
    if (frame.musicUrl.isEmpty())
        return;
    const QString url = story::playableUrl(frame.musicUrl, preview);
    if (url.isEmpty())
        return;
    musicPlayer = new MediaPlayer(MediaPlayer::Audio, this);
    musicPlayer->setLoops(MediaPlayer::Infinite);
    loadedMusic = frame.musicUrl;
    const int start = frame.musicStartMs;
    connect(musicPlayer, &MediaPlayer::mediaStatusChanged, this, [this, player = musicPlayer, start](MediaPlayer::MediaStatus status) {
        if (status != MediaPlayer::LoadedMedia || player != musicPlayer)
            return;
        // The start is set once the track reports itself loaded; if the viewer was paused
        // meanwhile, the music stays silent until resume.
        player->setPosition(start);
        if (!isPaused())
            player->play();
    });
    musicPlayer->setSource(QUrl(url));
    musicPlayer->play();
}

void StoryViewer::stopMedia()
{
    // Stopped and silenced now, deleted by the event loop: this may run inside one of the
    // player's own signals (the end of a video closing the viewer). Its frames are cut off too: a
    // player deleted with the viewer hands over a last frame while the viewer is half gone.
    for (MediaPlayer *player : {videoPlayer, musicPlayer}) {
        if (!player)
            continue;
        disconnect(player, nullptr, this, nullptr);
        player->stop();
        player->deleteLater();
    }
    videoPlayer = nullptr;
    musicPlayer = nullptr;
    loadedMusic.clear();
}

void StoryViewer::onVideoFrame(const VideoFrame &frame)
{
    if (sender() != videoPlayer)
        return;
    videoFrame = frame.toImage();
    // The first usable picture makes the frame ready and restarts its clock, so loading time is
    // not counted. Repainting is left to tick.
    if (!ready && !videoFrame.isNull()) {
        ready = true;
        startedAt = now();
    }
}

void StoryViewer::onImageReady(const QString &url)
{
    const story::Story *s = currentStory();
    // The signal also tells of other pictures, such as stickers, so the address is matched with
    // one built the same way as in setCurrent.
    if (s && !s->isVideo && photo.isNull() && url == story::playableUrl(s->mediaUrl, preview)) {
        photo = Images::instance()->get(url);
        if (!photo.isNull() && !ready) {
            ready = true;
            startedAt = now();
            if (musicPlayer && !isPaused())
                musicPlayer->play();
        }
    }
    for (const story::Layer &l : std::as_const(layers))
        if (l.kind == 0 && l.url == url)
            layersOf = nullptr; // drawn without its picture: draw the layers again
    update();
}

qint64 StoryViewer::position() const
{
    if (currentStory() && videoPlayer && ready && !failed)
        return videoPlayer->position();
    // While paused the clock stands at pausedAt: started at 1000 and paused at 4000, the position
    // stays 3000.
    const qint64 p = (isPaused() ? pausedAt : now()) - startedAt;
    // A pause made before the picture arrived lies earlier than the new startedAt; the negative
    // result is shown as zero.
    return std::max<qint64>(0, p);
}

double StoryViewer::progress() const
{
    const story::Story *s = currentStory();
    if (!s || !ready)
        return 0;
    double value;
    if (videoPlayer && !failed) {
        const qint64 d = videoPlayer->duration();
        // A duration the player does not know yet counts as no progress, which also avoids
        // dividing by zero.
        value = d > 0 ? double(position()) / double(d) : 0;
    } else {
        // The story's duration is in seconds and the position in milliseconds: 2500 ms of a 5 s
        // story gives 0.5.
        value = double(position()) / (s->duration * 1000.0);
    }
    return std::clamp(value, 0.0, 1.0);
}

void StoryViewer::tick()
{
    const story::Story *s = currentStory();
    // Photos and failed frames are turned by the clock; a playing video marked isVideo is turned
    // by its EndOfMedia signal instead. An open viewers panel holds a timed frame even if Space
    // has resumed it.
    if (s && ready && !isPaused() && !viewersOpen && progress() >= 1 && (!s->isVideo || failed || !videoPlayer)) {
        next();
        return;
    }
    update();
}

void StoryViewer::pause()
{
    // A second pause must not move pausedAt, or the time already spent paused would count as
    // played.
    if (isPaused())
        return;
    pausedAt = now();
    if (videoPlayer)
        videoPlayer->pause();
    if (musicPlayer)
        musicPlayer->pause();
    update();
}

void StoryViewer::resume()
{
    if (!isPaused())
        return;
    // Shifts the start by the length of the pause: started at 1000, paused at 4000 and resumed at
    // 9000, the start becomes 6000 and the position is still 3000.
    startedAt += now() - pausedAt;
    pausedAt = -1;
    if (videoPlayer)
        videoPlayer->play();
    if (musicPlayer)
        musicPlayer->play();
    update();
}

void StoryViewer::next()
{
    if (groupIndex < 0 || groupIndex >= groups.size()) {
        stopMedia();
        close();
        return;
    }
    if (frameIndex + 1 < groups.at(groupIndex).stories.size())
        setCurrent(groupIndex, frameIndex + 1);
    else if (groupIndex + 1 < groups.size())
        switchUser(1);
    else {
        stopMedia();
        close();
    }
}

// On the very first frame this starts it again. Stepping back to another author lands on their
// first unviewed frame, or on frame 0, not on their last one.
void StoryViewer::previous()
{
    if (frameIndex > 0)
        setCurrent(groupIndex, frameIndex - 1);
    else if (groupIndex <= 0)
        setCurrent(groupIndex, 0);
    else
        switchUser(-1);
}

void StoryViewer::switchUser(int delta)
{
    const int g = groupIndex + delta;
    // Past either end nothing happens, while next() closes the viewer after the last author.
    if (g < 0 || g >= groups.size())
        return;
    setCurrent(g, firstUnviewed(groups.at(g)));
}

QRectF StoryViewer::frameArea() const
{
    return story::frameRect(QRectF(rect()).adjusted(0, 24, 0, -24));
}

QRectF StoryViewer::closeRect() const
{
    return QRectF(width() - 56, 16, 40, 40);
}

QRectF StoryViewer::arrowRect(int direction) const
{
    const QRectF f = frameArea();
    const double left = direction < 0 ? f.left() - 64 : f.right() + 20;
    return QRectF(left, f.center().y() - 22, 44, 44);
}

QRectF StoryViewer::sideRect(int direction) const
{
    const QRectF f = frameArea();
    // The neighbour's card is half the frame's size and 96 px away, which leaves room for the
    // arrow: a 540 px wide frame at x 400 puts the left card at 34 to 304 and the arrow at 336 to
    // 380.
    const double w = f.width() / 2, h = f.height() / 2;
    const double left = direction < 0 ? f.left() - 96 - w : f.right() + 96;
    return QRectF(left, f.center().y() - h / 2, w, h);
}

bool StoryViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The event is passed on, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void StoryViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    holding = false;
    if (!viewersOpen && frameArea().contains(event->position()))
        holdTimer->start();
}

void StoryViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    holdTimer->stop();
    // The release that ends a hold resumes playback and must not count as a click, or it would
    // also turn the frame.
    if (holding) {
        holding = false;
        resume();
        return;
    }
    click(event->position());
}

// The order of the tests matters: the close button comes first, then an open viewers panel takes
// every other click, and the buttons inside the frame are tried before its tap zones, which cover
// the same area.
void StoryViewer::click(const QPointF &pos)
{
    if (closeRect().contains(pos)) {
        stopMedia();
        close();
        return;
    }
    if (viewersOpen) {
        const QRectF f = frameArea();
        // Must stay the same rectangle as the panel drawn in paintViewers, or clicks would miss
        // what is seen.
        const QRectF panel(f.left(), f.bottom() - 0.62 * f.height(), f.width(), 0.62 * f.height());
        if (!panel.contains(pos)) {
            viewersOpen = false;
            resume();
        }
        return;
    }
    for (int d : {-1, 1}) {
        if (arrowRect(d).contains(pos)) {
            d > 0 ? next() : previous();
            return;
        }
        if (sideRect(d).contains(pos)) {
            switchUser(d);
            return;
        }
    }
    const QRectF f = frameArea();
    if (f.contains(pos)) {
        if (const story::Story *s = currentStory(); s && !preview) {
            if (s->isOwn) {
                if (menuRect().contains(pos)) {
                    openMenu();
                    return;
                }
                if (viewsRect().contains(pos)) {
                    openViewers();
                    return;
                }
            } else if (likeRect().contains(pos)) {
                like();
                return;
            }
        }
        // The left 35% goes back, the right 35% goes on and the middle toggles the pause: for a
        // frame 540 px wide at x 400 the limits are 589 and 751.
        if (pos.x() < f.left() + 0.35 * f.width())
            previous();
        else if (pos.x() > f.left() + 0.65 * f.width())
            next();
        else if (isPaused())
            resume();
        else
            pause();
        return;
    }
    stopMedia();
    close();
}

void StoryViewer::mouseMoveEvent(QMouseEvent *event)
{
    hoverPos = event->position();
    const bool hand = closeRect().contains(hoverPos) || arrowRect(-1).contains(hoverPos) || arrowRect(1).contains(hoverPos)
                      || sideRect(-1).contains(hoverPos) || sideRect(1).contains(hoverPos);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void StoryViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        isPaused() ? resume() : pause();
        break;
    case Qt::Key_Escape:
        // Escape closes the panel first; a second press closes the viewer.
        if (viewersOpen) {
            viewersOpen = false;
            resume();
        } else {
            stopMedia();
            close();
        }
        break;
    case Qt::Key_Left: previous(); break;
    case Qt::Key_Right: next(); break;
    case Qt::Key_Up: switchUser(-1); break;
    case Qt::Key_Down: switchUser(1); break;
    // Keys not used here go to the base class, which lets them travel on to the parent.
    default: QWidget::keyPressEvent(event); return;
    }
}
