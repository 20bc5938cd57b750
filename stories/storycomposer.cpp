#include "stories/storycomposer.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "platform/mediaplayer.h"
#include "platform/network.h"
#include "services/images.h"
#include "services/mediapolicy.h"
#include "stories/storymedia.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {
// Long enough for any canvas on a 4K screen; a camera photo at full size would cost 48 MB a frame.
constexpr int pictureSide = 1920;
constexpr int thumbWidth = 54 * 2, thumbHeight = 96 * 2;

// Scales to cover 108 x 192 without cropping, so one side may stick out: a 1920 x 1080 picture
// becomes 341 x 192.
QImage thumbOf(const QImage &image)
{
    if (image.isNull())
        return image;
    return image.scaled(thumbWidth, thumbHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}
} // namespace

// Whole seconds, rounded down: 75400 ms gives 1:15. Negative input gives 0:00, and minutes run on
// past 59.
QString durationText(int ms)
{
    const int seconds = std::max(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

StoryComposer::StoryComposer(QWidget *window)
    : QWidget(window)
{
    // Closing the composer destroys it, so the cleanup in the destructor runs on every close().
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt no longer clears the background before a paint, so the paint has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setGeometry(window->rect());
    // The composer is a plain child with no layout, so eventFilter() follows the window's resizes
    // to keep it covered.
    window->installEventFilter(this);
    clockOrigin = Clock::instance().monotonicMs();
    // Single-shot, armed by the paint of a frame with an effect: a still frame, or a composer
    // whose window is not on screen, wakes nobody.
    tick = new Timer(this);
    tick->setSingleShot(true);
    tick->setInterval(33);
    connect(tick, &Timer::timeout, this, qOverload<>(&QWidget::update));
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    buildSide();
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/limits"), guarded(this, [this](const Reply &reply) { applyLimits(reply); }));
    refreshSide();
}

StoryComposer::~StoryComposer()
{
    copyCancel->store(true);
    // An upload still running is cancelled and freed; the copy it streams goes once the reply has
    // closed it (a file still open cannot be removed everywhere).
    const QString streamed = upload ? uploadCopies.value(sendingSerial) : QString();
    if (upload) {
        // Comes before abort(), which may still emit signals: they must not reach a composer that
        // is being destroyed.
        disconnect(upload.data(), nullptr, this, nullptr);
        // The handler hangs on qApp and holds its own copy of the path because it runs after the
        // composer is gone.
        if (uploadBody && !streamed.isEmpty())
            connect(uploadBody, &QObject::destroyed, qApp, [streamed] { QFile::remove(streamed); });
        upload->abort();
        upload->deleteLater();
    }
    // Copies nobody is reading go right away, and so does the streamed one when there is no body
    // left to wait for.
    for (const QString &copy : std::as_const(uploadCopies))
        if (copy != streamed || !uploadBody)
            QFile::remove(copy);
    for (const QString &path : std::as_const(trusted))
        forgetLocalMedia(path);
}

qint64 StoryComposer::elapsed() const
{
    return Clock::instance().monotonicMs() - clockOrigin;
}

// Returns null without a window to cover. The composer is shown before the file dialog opens, and
// cancelling that dialog while there are no frames closes it again.
QWidget *StoryComposer::open(QWidget *from)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return nullptr;
    auto *composer = AccountSession::adopt(new StoryComposer(window));
    composer->show();
    composer->raise();
    composer->setFocus(Qt::OtherFocusReason);
    composer->pickFiles();
    return composer;
}

QWidget *StoryComposer::openWith(QWidget *from, const QStringList &files)
{
    QWidget *window = from ? from->window() : nullptr;
    if (!window)
        return nullptr;
    auto *composer = AccountSession::adopt(new StoryComposer(window));
    composer->show();
    composer->raise();
    composer->setFocus(Qt::OtherFocusReason);
    composer->addFiles(files);
    return composer;
}

void StoryComposer::pickFiles()
{
    // HEIC is not offered: Qt here has no reader for it, and a frame that cannot be shown is no use.
    // The composer's child: it goes with the composer.
    auto *dialog = new QFileDialog(this, QStringLiteral("Снимки и видео для истории"), QString(),
                                   QStringLiteral("Снимки и видео (*.jpg *.jpeg *.png *.webp *.bmp *.mp4 *.mov *.webm *.mkv *.m4v)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Shared by both handlers, which run after this function has returned, since open() does not
    // block.
    auto picked = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::filesSelected, this, [this, picked](const QStringList &files) {
        *picked = !files.isEmpty();
        if (*picked)
            addFiles(files);
    });
    connect(dialog, &QDialog::finished, this, [this, picked] {
        // Cancelling closes the composer only when it would stay empty; with frames already there
        // it just returns to them.
        if (!*picked && frames.isEmpty())
            close();
    });
    dialog->open();
}

void StoryComposer::addFiles(const QStringList &paths)
{
    const QMimeDatabase mime;
    for (const QString &path : paths) {
        Frame frame;
        frame.path = path;
        // The path cannot identify a frame, since the same file may be added twice; the serial
        // differs for each.
        frame.serial = ++nextSerial;
        frame.isVideo = mime.mimeTypeForFile(path).name().startsWith(QLatin1String("video/"));
        if (!frame.isVideo) {
            frame.image = story::readPicture(path, pictureSide);
            frame.thumb = thumbOf(frame.image);
        }
        // What the user picked may be shown and played (the preview), and nothing else local,
        // and only while this composer lives.
        trustLocalMedia(path);
        // One entry per call to trustLocalMedia(), duplicates included, so the destructor makes as
        // many calls to forgetLocalMedia().
        trusted.append(path);
        frames.append(frame);
        // Needs the frame already in the list and its path already trusted, because the probe
        // looks it up by index and starts playing the file. For a picture it returns at once.
        probeVideo(int(frames.size()) - 1);
    }
    // The first files select frame 0; adding more later keeps the current selection.
    if (current < 0 || current >= frames.size())
        current = frames.isEmpty() ? -1 : 0;
    refreshSide();
    update();
}

// The pointer leads into frames, so it must not be kept across anything that adds or removes
// frames. Null when nothing is selected.
StoryComposer::Frame *StoryComposer::currentFrame()
{
    return current >= 0 && current < frames.size() ? &frames[current] : nullptr;
}

// A video of unknown length counts as 5 s, a longer one than allowed is cut to videoSecondsMax,
// and a shorter one than a second counts as 1 s. With a maximum of 30, 45000 ms gives 30000 and
// 400 ms gives 1000. The limit is compared in 64 bits before narrowing to int.
int StoryComposer::frameDuration(const Frame &frame) const
{
    if (!frame.isVideo)
        return photoSeconds * 1000;
    const qint64 d = frame.durationMs < 1 ? 5000 : frame.durationMs;
    const qint64 m = qint64(videoSecondsMax) * 1000;
    if (m < d)
        return int(m);
    return d < 1000 ? 1000 : int(d);
}

int StoryComposer::totalDuration() const
{
    int total = 0;
    for (const Frame &f : frames)
        total += frameDuration(f);
    return total;
}

void StoryComposer::probeVideo(int index)
{
    if (index < 0 || index >= frames.size() || !frames.at(index).isVideo)
        return;
    const QString path = frames.at(index).path;
    auto *player = new MediaPlayer(MediaPlayer::Video, this);
    // The first picture and the length may come in either order; the probe ends when it has both.
    const auto finish = [this, player, path] {
        const qint64 length = player->duration();
        // Starts as true so that the probe also ends when no frame has this path any more.
        bool pictured = true;
        for (Frame &f : frames)
            if (f.path == path) {
                if (f.durationMs < 1 && length > 0)
                    f.durationMs = length;
                pictured = pictured && !f.image.isNull();
            }
        if (length > 0 && pictured) {
            // Disconnecting first keeps stop() from calling back into finish. The player is the
            // sender of the signal being handled, so it is deleted later and not on the spot.
            disconnect(player, nullptr, this, nullptr);
            player->stop();
            player->deleteLater();
        }
        refreshSide();
        update();
    };
    connect(player, &MediaPlayer::videoFrameChanged, this, [this, path, finish](const VideoFrame &videoFrame) {
        const QImage picture = videoFrame.toImage();
        if (picture.isNull())
            return;
        // The player keeps delivering pictures until the length is known; those no frame needs are
        // dropped before the costly scaling.
        bool wanted = false;
        for (const Frame &f : std::as_const(frames))
            wanted = wanted || (f.path == path && f.image.isNull());
        if (!wanted)
            return;
        // Only shrinks, keeping the proportions: 3840 x 2160 becomes 1920 x 1080, smaller pictures
        // stay as they are.
        const QImage image = picture.width() > pictureSide || picture.height() > pictureSide
                                 ? picture.scaled(pictureSide, pictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : picture;
        const QImage thumb = thumbOf(image);
        for (Frame &f : frames)
            if (f.path == path && f.image.isNull()) {
                f.image = image;
                f.thumb = thumb;
                f.tile = QImage();
            }
        finish();
    });
    connect(player, &MediaPlayer::durationChanged, this, [finish](qint64) { finish(); });
    // A failed probe just ends: a length not yet found stays unknown, and frameDuration() goes on
    // counting 5 s.
    connect(player, &MediaPlayer::errorOccurred, player, &QObject::deleteLater);
    // Started after all connections are made, so no early length or picture is missed.
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
}

bool StoryComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // With no editor open textEdit is null and matches no watched object. Returning true keeps
    // Escape and Ctrl+Enter from the editor, while a plain Enter passes through and makes a new
    // line.
    if (watched == textEdit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            commitText(false);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            commitText(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
