// A media player behind MediaPlayerBackend: QMediaPlayer with an audio output and a video sink
// as asked for.

#include "platform/media/backends.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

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
    Player(MediaPlayerListener *listener, int outputs)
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
        QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player,
                         [listener](QMediaPlayer::MediaStatus status) { listener->onStatus(status); });
        QObject::connect(&player, &QMediaPlayer::positionChanged, &player,
                         [listener](qint64 ms) { listener->onPosition(ms); });
        QObject::connect(&player, &QMediaPlayer::durationChanged, &player,
                         [listener](qint64 ms) { listener->onDuration(ms); });
        QObject::connect(&player, &QMediaPlayer::errorOccurred, &player,
                         [listener](QMediaPlayer::Error error, const QString &text) { listener->onError(error, text); });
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

    void setSource(const QUrl &url) override { player.setSource(url); }
    void play() override { player.play(); }
    void pause() override { player.pause(); }
    void stop() override { player.stop(); }
    void setPosition(qint64 ms) override { player.setPosition(ms); }
    qint64 position() const override { return player.position(); }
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
    QMediaPlayer player;
    QAudioOutput *output = nullptr;
    QVideoSink *sink = nullptr;
};

} // namespace

MediaPlayerBackend *makePlayer(MediaPlayerListener *listener, int outputs)
{
    return new Player(listener, outputs);
}
