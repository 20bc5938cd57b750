/*
 * Loads the call library at run time, drives it through its C functions and records what it calls
 * back. The constructor fills the function pointers, and begin passes this object as the context
 * through which the static callbacks find their way back. The callbacks come on the library's
 * threads and write under the mutex that the reading methods also take. A caller has to check that
 * loading succeeded before using the pointers, and the object must outlive the callbacks, so its
 * destructor stops the library first.
 */
#include "tests/callmedia/callmedia_peer.h"

#include <QMutexLocker>

#include <dlfcn.h>

CallPeer::CallPeer(const QString& path)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return;
    }
    int missing = 0;
    // Goes on after a miss, so that error lists all absent names at once, separated by spaces.
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (!fn) {
            ++missing;
            error += QString::fromLatin1(name) + QLatin1Char(' ');
        }
    };
    resolve(start, "vorn_call_start");
    resolve(stop, "vorn_call_stop");
    resolve(createOffer, "vorn_call_create_offer");
    resolve(createAnswer, "vorn_call_create_answer");
    resolve(setRemote, "vorn_call_set_remote");
    resolve(addIce, "vorn_call_add_ice");
    resolve(mute, "vorn_call_mute");
    resolve(addVideo, "vorn_call_add_video");
    resolve(devices, "vorn_call_devices");
    resolve(audioDevices, "vorn_call_audio_devices");
    resolve(camera, "vorn_call_camera");
    resolve(videoLimit, "vorn_call_video_limit");
    resolve(screenSources, "vorn_call_screen_sources");
    resolve(screenSource, "vorn_call_screen_source");
    resolve(screen, "vorn_call_screen");
    resolved = missing == 0;
}

CallPeer::~CallPeer()
{
    if (ok())
        stop();
    // Deliberately not unloaded: libwebrtc keeps process-wide registrations (thread
    // managers, loggers) that must not vanish under running code.
}

int CallPeer::begin(const QList<QByteArray>& iceServers, bool video, int peerConnections)
{
    // Holds borrowed pointers into the caller's byte arrays and goes away when this returns. An
    // empty list is passed as null with a count of zero.
    QList<const char*> pointers;
    for (const QByteArray& s : iceServers)
        pointers.append(s.constData());
    return start(pointers.isEmpty() ? nullptr : pointers.data(), int(pointers.size()), video ? 1 : 0,
                 peerConnections, &CallPeer::onEvent, &CallPeer::onFrame, this);
}

void CallPeer::onEvent(void* context, const char* text)
{
    auto* self = static_cast<CallPeer*>(context);
    QMutexLocker lock(&self->mutex);
    ++self->calls;
    // Copies the bytes, as the text is the library's own; a null text is recorded as an empty
    // event.
    self->eventTexts.append(QByteArray(text ? text : ""));
}

void CallPeer::onFrame(void* context, const char* label, const uint8_t* pixels, int width,
                       int height, int stride)
{
    auto* self = static_cast<CallPeer*>(context);
    {
        QMutexLocker lock(&self->mutex);
        // Raised before the pixels are read without the lock, and lowered under the same lock that
        // stores the result: at zero, each frame that entered has its record written.
        ++self->inFlight;
        ++self->calls;
    }
    bool opaque = true;
    // Sample a row in the middle: every fourth byte is alpha.
    const uint8_t* row = pixels + size_t(height / 2) * size_t(stride);
    for (int x = 0; x < width; ++x)
        opaque = opaque && row[4 * x + 3] == 255;
    const uint8_t* c = row + 4 * (width / 2);
    // The bytes lie as blue, green, red, alpha: 10 20 30 FF in hex becomes 0xFF302010.
    const uint32_t centre = uint32_t(c[3]) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
    QMutexLocker lock(&self->mutex);
    FrameRecord& r = self->frames[QString::fromUtf8(label)];
    ++r.count;
    r.width = width;
    r.height = height;
    r.stride = stride;
    // One pixel that is not opaque keeps this false for the label until clear().
    r.opaque = r.opaque && opaque;
    r.centrePixel = centre;
    --self->inFlight;
}

QList<QByteArray> CallPeer::events() const
{
    // A list of its own, not a shared copy: the library's threads append to eventTexts, and a
    // shared copy dropped after the lock would race with the growth of the same array.
    QMutexLocker lock(&mutex);
    QList<QByteArray> copy;
    copy.reserve(eventTexts.size());
    for (const QByteArray &text : eventTexts)
        copy.append(text);
    return copy;
}

int CallPeer::eventCount() const
{
    QMutexLocker lock(&mutex);
    return int(eventTexts.size());
}

QList<QByteArray> CallPeer::eventsOfKind(const QByteArray& kind) const
{
    QList<QByteArray> out;
    for (const QByteArray& e : events()) {
        // The newline keeps a kind from matching a longer one that begins with the same letters.
        if (e == kind || e.startsWith(kind + '\n'))
            out.append(e);
    }
    return out;
}

bool CallPeer::hasEvent(const QByteArray& text) const
{
    return events().contains(text);
}

FrameRecord CallPeer::frame(const QString& label) const
{
    QMutexLocker lock(&mutex);
    return frames.value(label);
}

int CallPeer::callbacksInFlight() const
{
    QMutexLocker lock(&mutex);
    return inFlight;
}

int CallPeer::totalCallbacks() const
{
    QMutexLocker lock(&mutex);
    return calls;
}

void CallPeer::clear()
{
    QMutexLocker lock(&mutex);
    // The call counters are left alone, since a frame still in progress will lower inFlight when
    // it ends.
    eventTexts.clear();
    frames.clear();
}

QByteArray CallPeer::list(int (*fn)(char*, int)) const
{
    // Asked first with no buffer for the length, then with room for that and a terminating zero.
    // The result is cut at the first zero, so a list that shrank in between leaves no padding.
    const int length = fn(nullptr, 0);
    QByteArray buffer(length + 1, '\0');
    fn(buffer.data(), int(buffer.size()));
    return QByteArray(buffer.constData());
}

// Gives the kind, then at most the asked number of fields, the last taking the rest with its
// newlines: "a\nb\nc\nd" with 2 gives "a", "b" and "c\nd". Fewer come back when the text runs out.
QList<QByteArray> splitEvent(const QByteArray& text, int fields)
{
    QList<QByteArray> parts;
    int newline = text.indexOf('\n');
    parts.append(newline < 0 ? text : text.left(newline));
    // Without a newline the position lies past the end and the loop is skipped; a text ending in
    // its first newline still yields one empty field.
    int pos = newline < 0 ? int(text.size()) + 1 : newline + 1;
    while (int(parts.size()) - 1 < fields && pos <= text.size()) {
        if (int(parts.size()) == fields) {
            parts.append(text.mid(pos));
            break;
        }
        const int next = text.indexOf('\n', pos);
        if (next < 0) {
            parts.append(text.mid(pos));
            break;
        }
        parts.append(text.mid(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

