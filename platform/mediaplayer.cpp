/*
 * Forwards a player's calls to the backend the media module made for it, and turns the backend's
 * listener calls back into Qt signals. Without the module there is no backend: controls do
 * nothing, getters return resting values, and a source that is set is reported as invalid from the
 * event loop.
 */
#include "platform/mediaplayer.h"

#include "platform/mediamodule.h"

MediaPlayer::MediaPlayer(int outputs, QObject *parent) : QObject(parent), made(outputs)
{
    // A failed opening leaves its reason in missing, which later serves as the error text.
    if (const MediaEntry *media = MediaModule::entry(&missing))
        backend.reset(media->player(this, outputs));
}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::setSource(const QUrl &source)
{
    url = source;
    if (backend) {
        backend->setSource(source);
        return;
    }
    if (source.isEmpty())
        return;
    // Told on a later turn, as the framework tells of a source it cannot open.
    QMetaObject::invokeMethod(this, [this, source] {
        // Another source may have been set before this turn came: after a and then b, the call
        // queued for a finds b and stays silent. With this object as context, the call is dropped
        // if the player is deleted first.
        if (url != source)
            return;
        emit mediaStatusChanged(InvalidMedia);
        emit errorOccurred(ResourceError, missing);
    }, Qt::QueuedConnection);
}

void MediaPlayer::play()
{
    if (backend)
        backend->play();
}

void MediaPlayer::pause()
{
    if (backend)
        backend->pause();
}

void MediaPlayer::stop()
{
    if (backend)
        backend->stop();
}

void MediaPlayer::setPosition(qint64 ms)
{
    if (backend)
        backend->setPosition(ms);
}

qint64 MediaPlayer::position() const
{
    return backend ? backend->position() : 0;
}

qint64 MediaPlayer::duration() const
{
    return backend ? backend->duration() : 0;
}

MediaPlayer::PlaybackState MediaPlayer::playbackState() const
{
    // The backend hands over the framework's own number, so the order of the enum's values must
    // match QMediaPlayer's; status and error rely on the same.
    return backend ? PlaybackState(backend->state()) : StoppedState;
}

MediaPlayer::MediaStatus MediaPlayer::mediaStatus() const
{
    if (backend)
        return MediaStatus(backend->status());
    // Already InvalidMedia when setSource returns, ahead of the queued signal.
    return url.isEmpty() ? NoMedia : InvalidMedia;
}

MediaPlayer::Error MediaPlayer::error() const
{
    if (backend)
        return Error(backend->error());
    return url.isEmpty() ? NoError : ResourceError;
}

QString MediaPlayer::errorString() const
{
    if (backend)
        return backend->errorString();
    return url.isEmpty() ? QString() : missing;
}

void MediaPlayer::setLoops(int loops)
{
    if (backend)
        backend->setLoops(loops);
}

bool MediaPlayer::hasAudio() const
{
    return backend && backend->hasAudio();
}

void MediaPlayer::setVolume(float volume)
{
    if (backend)
        backend->setVolume(volume);
}

void MediaPlayer::setMuted(bool muted)
{
    if (backend)
        backend->setMuted(muted);
}

bool MediaPlayer::isMuted() const
{
    return backend && backend->isMuted();
}

void MediaPlayer::onState(int state)
{
    emit playbackStateChanged(PlaybackState(state));
}

void MediaPlayer::onStatus(int status)
{
    emit mediaStatusChanged(MediaStatus(status));
}

void MediaPlayer::onPosition(qint64 ms)
{
    emit positionChanged(ms);
}

void MediaPlayer::onDuration(qint64 ms)
{
    emit durationChanged(ms);
}

void MediaPlayer::onError(int error, const QString &text)
{
    emit errorOccurred(Error(error), text);
}

void MediaPlayer::onFrame(std::shared_ptr<const MediaFrame> frame)
{
    // Moving passes on this share of the frame without another reference count.
    emit videoFrameChanged(VideoFrame(std::move(frame)));
}
