// The 15 exported functions. Nothing may escape across the C boundary, so every body runs
// inside a catch-all; failures are reported only through results and "error" events.
#include "callmedia/vorncall.h"

#include "callmedia/callsession.h"
#include "callmedia/camerafeed.h"
#include "callmedia/framesink.h"
#include "callmedia/host.h"
#include "callmedia/protocol.h"
#include "callmedia/screencapturethread.h"

#include <string>
#include <vector>

using namespace vorncall;

namespace {

// Result is deduced from the fallback, so passing 0 makes the function return int. The fallback is
// returned only when the body throws, which the caller can't tell from a body that returned the
// same value.
template <typename Result, typename Body>
Result guarded(Result fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Picked by its single argument, for functions without a result; an exception ends the body early
// and leaves no trace.
template <typename Body>
void guarded(Body body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// Connection indices are tested as unsigned numbers, so negative ones are refused as well.
CallSession* sessionWith(int pc)
{
    // Read once, so the tests and the result concern the same pointer. In a session with one
    // connection, index 1 passes the range test but is refused because connection(1) is null.
    CallSession* session = CallSession::live();
    if (!session || unsigned(pc) > 1u || !session->connection(pc))
        return nullptr;
    return session;
}

// Building a std::string from a null pointer is undefined, so optional arguments go through here
// and null becomes empty.
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

// A host that unloads the library, or exits, with a call still running.
__attribute__((destructor)) void unloadSession()
{
    guarded([] {
        // The session goes first: sinkFor() hands out raw pointers to sinks, and destroyAll()
        // frees what they point to.
        CallSession::stopAtUnload();
        FrameSink::destroyAll();
    });
}

}  // namespace

extern "C" {

int vorn_call_start(const char* const* iceServers, int iceServerCount, int video,
                    int peerConnections, vorn_call_event_fn onEvent, vorn_call_frame_fn onFrame,
                    void* context)
{
    return guarded(0, [&] {
        // Stored before the start so that events raised while the session is being built can reach
        // the host.
        Host::setCallbacks(onEvent, onFrame, context);
        std::vector<std::string> servers;
        // A null array or a count of zero or less gives an empty list. A null entry isn't skipped
        // but becomes an empty string.
        for (int i = 0; iceServers && i < iceServerCount; ++i)
            servers.push_back(text(iceServers[i]));
        return CallSession::start(std::move(servers), video != 0, peerConnections) ? 1 : 0;
    });
}

void vorn_call_stop(void)
{
    guarded([] {
        // The callbacks are cleared last so that whatever the teardown still reports has somewhere
        // to go.
        CallSession::stop();
        Host::clearCallbacks();
    });
}

void vorn_call_create_offer(int pc)
{
    guarded([&] {
        // Without a session or with an unknown index the call does nothing and reports nothing.
        if (CallSession* session = sessionWith(pc))
            session->createDescription(pc, true);
    });
}

void vorn_call_create_answer(int pc)
{
    guarded([&] {
        if (CallSession* session = sessionWith(pc))
            session->createDescription(pc, false);
    });
}

void vorn_call_set_remote(int pc, const char* type, const char* sdp)
{
    guarded([&] {
        // Checked before the call because setRemote() takes std::string references, which can't be
        // made from null.
        if (!type || !sdp)
            return;
        if (CallSession* session = sessionWith(pc))
            session->setRemote(pc, type, sdp);
    });
}

void vorn_call_add_ice(int pc, const char* sdpMid, int sdpMLineIndex, const char* candidate)
{
    guarded([&] {
        // Only the candidate is required; a null sdpMid is passed on as an empty string.
        if (!candidate)
            return;
        if (CallSession* session = sessionWith(pc))
            session->addIce(pc, text(sdpMid), sdpMLineIndex, candidate);
    });
}

void vorn_call_mute(int muted)
{
    guarded([&] {
        if (CallSession* session = CallSession::live())
            session->mute(muted != 0);
    });
}

int vorn_call_add_video(void)
{
    return guarded(0, [] {
        CallSession* session = CallSession::live();
        if (!session)
            return 0;
        // The mode follows the number of connections: 2 when the second exists, else 1. A result
        // of 0 means either no session or a refusal by addCamera().
        return session->addCamera(session->hasSecondConnection() ? 2 : 1) ? 1 : 0;
    });
}

int vorn_call_camera(int on, const char* deviceId, int width, int height, int fps)
{
    return guarded(0, [&] {
        CallSession* session = CallSession::live();
        if (!session)
            return 0;
        // A null deviceId becomes empty, the form in which CameraFeed::start() takes the first
        // camera.
        return session->camera(on != 0, text(deviceId), width, height, fps) ? 1 : 0;
    });
}

void vorn_call_video_limit(int sourceHeight, int targetHeight, int maxKbps)
{
    guarded([&] {
        if (CallSession* session = CallSession::live())
            session->videoLimit(sourceHeight, targetHeight, maxKbps);
    });
}

int vorn_call_devices(char* buffer, int bufferSize)
{
    return guarded(0, [&] {
        std::string list;
        // Audio lines need a running session; the camera lines below are listed without one.
        if (CallSession* session = CallSession::live())
            list = session->audioDeviceList();
        list += CameraFeed::deviceList();
        return copyListText(list, buffer, bufferSize);
    });
}

void vorn_call_audio_devices(int microphone, int speaker)
{
    guarded([&] {
        if (CallSession* session = CallSession::live())
            session->switchAudioDevices(microphone, speaker);
    });
}

int vorn_call_screen_sources(char* buffer, int bufferSize)
{
    return guarded(0, [&] {
        // Needs no session, so the host can offer the sources before a call starts.
        return copyListText(ScreenCaptureThread::sourceList(), buffer, bufferSize);
    });
}

void vorn_call_screen_source(int window, int64_t id)
{
    // A static choice, likewise possible without a session.
    guarded([&] { ScreenCaptureThread::choose(window != 0, id); });
}

int vorn_call_screen(int on, int fps, int maxKbps)
{
    return guarded(0, [&] {
        CallSession* session = CallSession::live();
        if (!session)
            return 0;
        return session->screen(on != 0, fps, maxKbps) ? 1 : 0;
    });
}

}  // extern "C"
