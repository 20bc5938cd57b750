// A media player behind MediaPlayerBackend: QMediaPlayer with an audio output and a video sink
// as asked for.

#include "platform/media/backends.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>

namespace {

class Frame : public MediaFrame
{
public:
    explicit Frame(const QVideoFrame &frame) : frame(frame) {}
    QSize size() const override { return frame.size(); }
    QImage toImage() const override { return frame.toImage(); }

private:
    QVideoFrame frame;
};

class Player : public MediaPlayerBackend
{
public:
    Player(MediaPlayerListener *listener, int outputs) : listener(listener)
    {
        if (outputs & Audio) {
            output = new QAudioOutput(&player);
            player.setAudioOutput(output);
        }
        if (outputs & Video) {
            sink = new QVideoSink(&player);
            player.setVideoSink(sink);
            QObject::connect(sink, &QVideoSink::videoFrameChanged, &player, [listener](const QVideoFrame &frame) {
                listener->onFrame(std::make_shared<Frame>(frame));
            });
        }
        QObject::connect(&player, &QMediaPlayer::playbackStateChanged, &player,
                         [listener](QMediaPlayer::PlaybackState state) { listener->onState(state); });
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
                wanted = -1;
            this->listener->onStatus(status);
        });
        QObject::connect(&player, &QMediaPlayer::positionChanged, &player, [this](qint64 ms) {
            // A loaded source that plays on without ever becoming seekable (a live stream)
            // shows where it is, not where it was asked to go.
            if (wanted >= 0 && player.playbackState() == QMediaPlayer::PlayingState && loaded(player.mediaStatus()))
                wanted = -1;
            this->listener->onPosition(ms);
        });
        QObject::connect(&player, &QMediaPlayer::durationChanged, &player,
                         [listener](qint64 ms) { listener->onDuration(ms); });
        QObject::connect(&player, &QMediaPlayer::errorOccurred, &player,
                         [listener](QMediaPlayer::Error error, const QString &text) { listener->onError(error, text); });
        QObject::connect(&player, &QMediaPlayer::seekableChanged, &player, [this](bool seekable) {
            if (!seekable || wanted < 0)
                return;
            const qint64 ms = wanted;
            wanted = -1;
            player.setPosition(ms);
        });
    }

    ~Player() override
    {
        // Nothing the framework says while it winds down reaches the listener, which goes next.
        // Stopping only pauses the pipeline, whose streaming threads would still hand frames to
        // the sink while it is deleted; an empty source takes it down and joins them first.
        player.disconnect();
        if (sink)
            sink->disconnect();
        player.stop();
        player.setSource(QUrl());
    }

    void setSource(const QUrl &url) override
    {
        wanted = -1;
        player.setSource(url);
    }
    void play() override { player.play(); }
    void pause() override { player.pause(); }
    void stop() override
    {
        wanted = -1;
        player.stop();
    }
    // The framework drops a seek, without a word, while it does not yet know the source to be
    // seekable: before the source has loaded, and for a moment after its length is known (the
    // news that it can seek comes a little later). Such a position is kept and taken as soon as
    // the source can seek, and reported as the position meanwhile.
    void setPosition(qint64 ms) override
    {
        if (player.isSeekable() || !mayYetSeek(player.mediaStatus())) {
            wanted = -1;
            player.setPosition(ms);
            return;
        }
        wanted = std::max<qint64>(0, ms);
        listener->onPosition(wanted);
    }
    qint64 position() const override { return wanted >= 0 ? wanted : player.position(); }
    qint64 duration() const override { return player.duration(); }
    int state() const override { return player.playbackState(); }
    int status() const override { return player.mediaStatus(); }
    int error() const override { return player.error(); }
    QString errorString() const override { return player.errorString(); }
    void setLoops(int loops) override { player.setLoops(loops); }
    bool hasAudio() const override { return player.hasAudio(); }
    void setVolume(float volume) override
    {
        if (output)
            output->setVolume(volume);
    }
    float volume() const override { return output ? output->volume() : 0.0f; }
    void setMuted(bool muted) override
    {
        if (output)
            output->setMuted(muted);
    }
    bool isMuted() const override { return output && output->isMuted(); }

private:
    static bool loaded(QMediaPlayer::MediaStatus status)
    {
        return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
               || status == QMediaPlayer::BufferedMedia;
    }
    // A source on its way or loaded: one that is not seekable yet may still become so.
    static bool mayYetSeek(QMediaPlayer::MediaStatus status)
    {
        return status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::StalledMedia || loaded(status);
    }

    MediaPlayerListener *listener;
    QMediaPlayer player;
    // A position asked for before the source could seek; -1 when none.
    qint64 wanted = -1;
    QAudioOutput *output = nullptr;
    QVideoSink *sink = nullptr;
};

} // namespace

MediaPlayerBackend *makePlayer(MediaPlayerListener *listener, int outputs)
{
    return new Player(listener, outputs);
}
