/*
 * Forwards event texts and video frames to two C callbacks held in file-level variables. Both the
 * field-list event() and error() build a text and end in the single-string event(), which calls
 * the host. The callback runs with the mutex held, and std::mutex is not recursive, so a callback
 * must not re-enter these methods on its own thread.
 */
#include "callmedia/host.h"

#include "callmedia/protocol.h"

#include <cstdio>
#include <mutex>

namespace vorncall {

namespace {

std::mutex callbackMutex;
vorn_call_event_fn eventCallback = nullptr;
vorn_call_frame_fn frameCallback = nullptr;
void* callbackContext = nullptr;

}  // namespace

void Host::setCallbacks(vorn_call_event_fn onEvent, vorn_call_frame_fn onFrame, void* context)
{
    std::lock_guard lock(callbackMutex);
    eventCallback = onEvent;
    frameCallback = onFrame;
    callbackContext = context;
}

void Host::clearCallbacks()
{
    setCallbacks(nullptr, nullptr, nullptr);
}

void Host::event(const std::string& text)
{
    std::lock_guard lock(callbackMutex);
    // Before callbacks are set and after they are cleared, a text is dropped, not queued.
    if (eventCallback)
        eventCallback(callbackContext, text.c_str());
}

void Host::event(std::string_view kind, std::initializer_list<std::string_view> fields)
{
    // The text is complete before the lock is taken, so the host never waits on our formatting.
    event(eventText(kind, fields));
}

void Host::error(std::string_view message)
{
    event(eventText("error", {message}));
}

void Host::failure(std::string_view message, std::string_view detail)
{
    // A string_view need not end in a NUL, so each length is passed as the int that "%.*s"
    // expects.
    std::fprintf(stderr, "vorncall: %.*s: %.*s\n", int(message.size()), message.data(), int(detail.size()), detail.data());
    error(message);
}

void Host::frame(const char* label, const uint8_t* pixels, int width, int height, int stride)
{
    std::lock_guard lock(callbackMutex);
    if (frameCallback)
        frameCallback(callbackContext, label, pixels, width, height, stride);
}

}  // namespace vorncall
