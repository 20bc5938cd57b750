// One loaded copy of the vorncall library for tests: resolves the 15 entry points and records
// every event and frame its callbacks deliver, as a host would, without calling back in.
#ifndef TESTS_CALLMEDIA_PEER_H
#define TESTS_CALLMEDIA_PEER_H

#include "callmedia/vorncall.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>

struct FrameRecord {
    int count = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool opaque = true;        // every alpha byte seen was 255
    uint32_t centrePixel = 0;  // 0xAARRGGBB of the newest frame's centre
};

class CallPeer {
public:
    // Loads the library file at path (a private copy, so two peers in one process are two
    // independent libraries).
    explicit CallPeer(const QString& path);
    ~CallPeer();
    bool ok() const { return handle != nullptr && resolved; }
    QString loadError() const { return error; }

    decltype(&vorn_call_start) start = nullptr;
    decltype(&vorn_call_stop) stop = nullptr;
    decltype(&vorn_call_create_offer) createOffer = nullptr;
    decltype(&vorn_call_create_answer) createAnswer = nullptr;
    decltype(&vorn_call_set_remote) setRemote = nullptr;
    decltype(&vorn_call_add_ice) addIce = nullptr;
    decltype(&vorn_call_mute) mute = nullptr;
    decltype(&vorn_call_add_video) addVideo = nullptr;
    decltype(&vorn_call_devices) devices = nullptr;
    decltype(&vorn_call_audio_devices) audioDevices = nullptr;
    decltype(&vorn_call_camera) camera = nullptr;
    decltype(&vorn_call_video_limit) videoLimit = nullptr;
    decltype(&vorn_call_screen_sources) screenSources = nullptr;
    decltype(&vorn_call_screen_source) screenSource = nullptr;
    decltype(&vorn_call_screen) screen = nullptr;

    // Starts with this peer's own callbacks and context.
    int begin(const QList<QByteArray>& iceServers, bool video, int peerConnections);

    // Raw event texts in arrival order, and the frames per label.
    QList<QByteArray> events() const;
    int eventCount() const;
    QList<QByteArray> eventsOfKind(const QByteArray& kind) const;
    bool hasEvent(const QByteArray& text) const;
    FrameRecord frame(const QString& label) const;
    int callbacksInFlight() const;
    int totalCallbacks() const;
    void clear();

    // Reads a list export with the two-call length protocol.
    QByteArray list(int (*fn)(char*, int)) const;

    static void onEvent(void* context, const char* text);
    static void onFrame(void* context, const char* label, const uint8_t* pixels, int width,
                        int height, int stride);

private:
    void* handle = nullptr;
    bool resolved = false;
    QString error;
    mutable QMutex mutex;
    QList<QByteArray> eventTexts;
    QHash<QString, FrameRecord> frames;
    int inFlight = 0;
    int calls = 0;
};

// Carries offers, answers and candidates between two peers' connection pc, holding back
// candidates until the receiving side has its remote description, as the program does. Peer
// is anything with events(), setRemote() and addIce() of the library's shape.
template <typename Peer>
class SignalRelay {
public:
    SignalRelay(Peer& a, Peer& b, int pc = 0) : a(a), b(b), pc(pc) {}
    // Moves whatever is new; call repeatedly while waiting.
    void pump()
    {
        pumpFrom(a, sideA, b, sideB);
        pumpFrom(b, sideB, a, sideA);
    }

private:
    struct Side {
        int seen = 0;
        bool remoteSet = false;
        QList<QList<QByteArray>> heldIce;
    };
    void pumpFrom(Peer& from, Side& fromSide, Peer& to, Side& toSide);
    Peer& a;
    Peer& b;
    int pc;
    Side sideA;
    Side sideB;
};

// Splits an event text into the kind and at most n fields, the last keeping the rest.
QList<QByteArray> splitEvent(const QByteArray& text, int fields);

template <typename Peer>
void SignalRelay<Peer>::pumpFrom(Peer& from, Side& fromSide, Peer& to, Side& toSide)
{
    const QList<QByteArray> all = from.events();
    for (; fromSide.seen < all.size(); ++fromSide.seen) {
        const QByteArray& e = all[fromSide.seen];
        if (e.startsWith("sdp\n")) {
            const QList<QByteArray> f = splitEvent(e, 3);
            if (f.size() == 4 && f[1].toInt() == pc)
                to.setRemote(pc, f[2].constData(), f[3].constData());
        } else if (e.startsWith("ice\n")) {
            const QList<QByteArray> f = splitEvent(e, 4);
            if (f.size() == 5 && f[1].toInt() == pc) {
                if (toSide.remoteSet)
                    to.addIce(pc, f[2].constData(), f[3].toInt(), f[4].constData());
                else
                    toSide.heldIce.append(f);
            }
        } else if (e == "remote\n" + QByteArray::number(pc)) {
            fromSide.remoteSet = true;
            for (const QList<QByteArray>& f : fromSide.heldIce)
                from.addIce(pc, f[2].constData(), f[3].toInt(), f[4].constData());
            fromSide.heldIce.clear();
        }
    }
}

#endif
