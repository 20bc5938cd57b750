#pragma once

// What the media module (libvornmedia, Qt Multimedia and PulseAudio behind it) does for the
// program: players, the microphone, short sounds, device lists and the program's own sound level.
// The module is opened the first time something plays, records or rings, so that no start maps
// the multimedia framework and the many sound and codec libraries it pulls in. Both sides are
// built from this header: every class here is an interface, and the module calls back into the
// program only through the listeners it is handed.

#include "platform/moduleinterface.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

struct AudioFormat
{
    enum Sample { Unknown, UInt8, Int16, Int32, Float };
    int sampleRate = 0;
    int channels = 0;
    Sample sample = Unknown;

    bool isValid() const { return sampleRate > 0 && channels > 0 && sample != Unknown; }
};

struct MediaDevice
{
    QByteArray id;
    QString description;
    bool isDefault = false;

    bool isNull() const { return id.isEmpty(); }
};

// One decoded picture of a video, turned into an image only by whoever wants it (any thread).
class MediaFrame
{
public:
    virtual ~MediaFrame() = default;
    virtual QSize size() const = 0;
    virtual QImage toImage() const = 0;
};

// Called on the GUI thread. The values are those of MediaPlayer's enums.
class MediaPlayerListener
{
public:
    virtual ~MediaPlayerListener() = default;
    virtual void onState(int state) = 0;
    virtual void onStatus(int status) = 0;
    virtual void onPosition(qint64 ms) = 0;
    virtual void onDuration(qint64 ms) = 0;
    virtual void onError(int error, const QString &text) = 0;
    virtual void onFrame(std::shared_ptr<const MediaFrame> frame) = 0;
};

class MediaPlayerBackend
{
public:
    // Which outputs a player is made with.
    enum Output { Audio = 1, Video = 2 };

    virtual ~MediaPlayerBackend() = default;
    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    virtual qint64 duration() const = 0;
    virtual int state() const = 0;
    virtual int status() const = 0;
    virtual int error() const = 0;
    virtual QString errorString() const = 0;
    virtual void setLoops(int loops) = 0;
    virtual bool hasAudio() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool isMuted() const = 0;
};

class AudioInputListener
{
public:
    virtual ~AudioInputListener() = default;
    virtual void onInputState() = 0;
};

// The microphone: start hands out the device the PCM bytes arrive on (readyRead).
class AudioInputBackend
{
public:
    virtual ~AudioInputBackend() = default;
    virtual QIODevice *start() = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual int state() const = 0;
    virtual int error() const = 0;
    virtual AudioFormat format() const = 0;
};

class SoundEffectBackend
{
public:
    virtual ~SoundEffectBackend() = default;
    virtual void setSource(const QUrl &url) = 0;
    virtual void setLoopCount(int loops) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// The module's one exported function returns this table. It is named after the build id of this
// interface (VORN_MEDIA_INTERFACE, a digest of this header made by the build), so the program
// finds it only in a module built from the same interface.
struct MediaEntry
{
    MediaPlayerBackend *(*player)(MediaPlayerListener *listener, int outputs);
    AudioInputBackend *(*audioInput)(AudioInputListener *listener, const QByteArray &device, const AudioFormat &format);
    SoundEffectBackend *(*soundEffect)();
    QList<MediaDevice> (*audioInputs)();
    QList<MediaDevice> (*audioOutputs)();
    bool (*formatSupported)(const QByteArray &device, const AudioFormat &format);
    AudioFormat (*preferredFormat)(const QByteArray &device);
    // The program's own sound level (see appvolume.h).
    bool (*volumeAvailable)();
    float (*volumeLevel)();
    bool (*volumeMuted)();
    void (*setVolumeLevel)(float level);
    void (*setVolumeMuted)(bool muted);
};

#define VORN_MEDIA_JOIN2(a, b) a##b
#define VORN_MEDIA_JOIN(a, b) VORN_MEDIA_JOIN2(a, b)
#define VORN_MEDIA_TEXT2(a) #a
#define VORN_MEDIA_TEXT(a) VORN_MEDIA_TEXT2(a)
#define VORN_MEDIA_ENTRY_FUNCTION VORN_MEDIA_JOIN(vorn_media_entry_, VORN_MEDIA_INTERFACE)
#define VORN_MEDIA_ENTRY VORN_MEDIA_TEXT(VORN_MEDIA_ENTRY_FUNCTION)
