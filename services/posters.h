#pragma once

// A still picture and the length of every video shown before it is played. The poster is the
// first frame that is not almost black, taken by playing the video silently once; posters and
// lengths are kept in memory and on disk, so later runs find them without playing anything.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>

class MediaPlayer;
class VideoFrame;
class Timer;

class Posters : public QObject
{
    Q_OBJECT
public:
    static Posters *instance();
    ~Posters() override;

    static constexpr int watchdogMs = 20000;
    static constexpr int maxSide = 480;

    // The poster, or a null image while it is not available (extraction is then queued once).
    QImage poster(const QString &url);
    // The stored length in milliseconds, 0 when unknown. Starts nothing.
    qint64 duration(const QString &url) const;

    // Average brightness test over an 8 x 8 grid of samples: true when almost black.
    static bool isDark(const QImage &image);
    // The base path (without extension) of a key's poster files; creates the folder.
    static QString basePath(const QString &key);

Q_SIGNALS:
    void ready();

private:
    Posters();
    MediaPlayer *media();
    void startNext();
    void onFrame(const VideoFrame &frame);
    void finish(const QImage &image);
    void scheduleNext();

    MediaPlayer *player = nullptr;
    Timer *watchdog = nullptr;
    QStringList queue;
    QString current;
    QHash<QString, QImage> posters;
    QHash<QString, qint64> durations;
    QSet<QString> pending;
    // Service path -> key, so that a paint handler's lookup does not read the service address
    // from the settings every time.
    QHash<QString, QString> aliases;

    QString keyOf(const QString &url);
};
