#pragma once

#include <QHash>
#include <QImage>
#include <QLibrary>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

// A microphone, speaker or camera as the media library lists it.
struct CallDevice
{
    QString kind; // "mic", "speaker" or "camera"
    QString id;   // the decimal index for "mic" and "speaker", the camera's unique identifier
    QString name;
};

// A screen or window that can be shared.
struct ScreenSource
{
    bool window = false;
    qint64 id = 0; // the screen's number or the window handle
    QString title;
};

// The program's one binding to the call media library, loaded from the program's folder the first
// time a call feature needs it. The library calls back on its own threads; events and frames reach
// the program as queued signals on the GUI thread, and only the newest frame of each tag is kept.
//
// Tests put a subclass in place with install() to see what the program asks of the media.
class CallEngine : public QObject
{
    Q_OBJECT
public:
    using Device = CallDevice;

    static CallEngine *instance();
    // Installs an engine (not owned) in place of the real one; nullptr puts the real one back.
    static void install(CallEngine *engine);
    ~CallEngine() override;

    virtual bool load();
    virtual bool start(bool video, int peerCount, const QStringList &iceServers);
    virtual void stop();
    virtual void createOffer(int pc);
    virtual void createAnswer(int pc);
    virtual void setRemote(int pc, const QString &type, const QString &sdp);
    virtual void addIce(int pc, const QString &sdpMid, int sdpMLineIndex, const QString &candidate);
    virtual void setMuted(bool muted);
    virtual bool addVideo();
    virtual bool setCamera(bool on, const QString &deviceId);
    // -1 selects the system default, below -1 leaves that side as it is.
    virtual void setAudioDevices(int mic, int speaker);
    virtual void videoLimit(int sourceHeight, int targetHeight, int maxKbps);
    virtual bool shareScreen(bool on, int fps, int maxKbps);
    virtual QList<CallDevice> devices();
    virtual QList<ScreenSource> screenSources();
    virtual void setScreenSource(bool window, qint64 id);
    QImage frame(const QString &tag) const;
    // Drops the frame kept for that tag: a video that stopped shows nothing of its past when it
    // starts again, only its next frame.
    void forgetFrame(const QString &tag);

    bool isStarted() const { return started; }

    // The ICE servers of one-to-one calls: the setting "iceServers" (a list, or one text with an
    // entry per line) when it is there, else the list the build was configured with; each entry
    // in the library's form "url [url…][|user|credential]". A build given none, without the
    // setting, has none: calls then find each other only on the local network.
    static QStringList defaultIceServers();

    // One event text split into its kind and fields: each kind carries a known number of fields,
    // the last one keeping the rest of the text (an SDP keeps its line breaks).
    static void splitEvent(const QString &text, QString *kind, QStringList *fields);
    // A list text of the library into its lines' parts (tab-separated, empty lines skipped).
    static QList<CallDevice> parseDevices(const QString &text);
    static QList<ScreenSource> parseScreenSources(const QString &text);
    // Reads one list through the library's two-call length protocol.
    static QString readList(int (*list)(char *, int));

    // The library's callbacks, public so that tests can drive them as the library would.
    static void onEvent(void *context, const char *text);
    static void onFrame(void *context, const char *tag, const uint8_t *pixels, int width, int height,
                        int stride);

    // Why calls are unavailable; empty while nothing failed.
    QString error;

Q_SIGNALS:
    void event(const QString &kind, const QStringList &fields);
    void frameReady(const QString &tag);

protected:
    CallEngine() = default;

private:
    void deliverFrame(const QString &tag);

    QLibrary library;
    bool tried = false;
    bool loaded = false;
    bool started = false;
    mutable QMutex frameMutex;
    QHash<QString, QImage> frames;
    QSet<QString> pendingTags;

    int (*fnStart)(const char *const *, int, int, int, void (*)(void *, const char *),
                   void (*)(void *, const char *, const uint8_t *, int, int, int), void *) = nullptr;
    void (*fnStop)() = nullptr;
    void (*fnCreateOffer)(int) = nullptr;
    void (*fnCreateAnswer)(int) = nullptr;
    void (*fnSetRemote)(int, const char *, const char *) = nullptr;
    void (*fnAddIce)(int, const char *, int, const char *) = nullptr;
    void (*fnMute)(int) = nullptr;
    int (*fnAddVideo)() = nullptr;
    int (*fnDevices)(char *, int) = nullptr;
    void (*fnAudioDevices)(int, int) = nullptr;
    int (*fnCamera)(int, const char *, int, int, int) = nullptr;
    void (*fnVideoLimit)(int, int, int) = nullptr;
    int (*fnScreen)(int, int, int) = nullptr;
    int (*fnScreenSources)(char *, int) = nullptr;
    void (*fnScreenSource)(int, int64_t) = nullptr;
};
