#pragma once

// A player of one audio or video source at a time, with the states and signals of Qt's media
// player. The work is done in the media module, opened with the first player made; without the
// module a player stays stopped and reports every source it is given as unplayable, with the
// module's Russian reason.

#include "platform/mediabackend.h"
#include "platform/videoframe.h"

#include <QObject>

class MediaPlayer : public QObject, private MediaPlayerListener
{
    Q_OBJECT
public:
    enum PlaybackState { StoppedState, PlayingState, PausedState };
    Q_ENUM(PlaybackState)
    enum MediaStatus { NoMedia, LoadingMedia, LoadedMedia, StalledMedia, BufferingMedia, BufferedMedia, EndOfMedia, InvalidMedia };
    Q_ENUM(MediaStatus)
    enum Error { NoError, ResourceError, FormatError, NetworkError, AccessDeniedError };
    Q_ENUM(Error)
    enum Loops { Infinite = -1, Once = 1 };
    // Sound goes to the default output; pictures come as videoFrameChanged.
    enum Output { Audio = MediaPlayerBackend::Audio, Video = MediaPlayerBackend::Video };

    explicit MediaPlayer(int outputs, QObject *parent = nullptr);
    ~MediaPlayer() override;

    int outputs() const { return made; }

    void setSource(const QUrl &url);
    QUrl source() const { return url; }
    void play();
    void pause();
    void stop();
    void setPosition(qint64 ms);
    qint64 position() const;
    qint64 duration() const;
    PlaybackState playbackState() const;
    MediaStatus mediaStatus() const;
    Error error() const;
    QString errorString() const;
    void setLoops(int loops);
    bool hasAudio() const;
    void setVolume(float volume);
    void setMuted(bool muted);
    bool isMuted() const;

Q_SIGNALS:
    void playbackStateChanged(MediaPlayer::PlaybackState state);
    void mediaStatusChanged(MediaPlayer::MediaStatus status);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void errorOccurred(MediaPlayer::Error error, const QString &text);
    void videoFrameChanged(const VideoFrame &frame);

private:
    void onState(int state) override;
    void onStatus(int status) override;
    void onPosition(qint64 ms) override;
    void onDuration(qint64 ms) override;
    void onError(int error, const QString &text) override;
    void onFrame(std::shared_ptr<const MediaFrame> frame) override;

    int made = 0;
    std::unique_ptr<MediaPlayerBackend> backend;
    // Why nothing plays when the module could not be opened.
    QString missing;
    QUrl url;
};
