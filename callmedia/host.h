// The two callbacks the host hands to vorn_call_start, and the one way the library calls them:
// under one plain mutex held for the whole callback, so callbacks never overlap each other nor
// the moment vorn_call_start stores or vorn_call_stop clears them.
#ifndef VORNCALL_HOST_H
#define VORNCALL_HOST_H

#include "callmedia/vorncall.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorncall {

class Host {
public:
    static void setCallbacks(vorn_call_event_fn onEvent, vorn_call_frame_fn onFrame, void* context);
    // Waits for a callback running on another thread, then forgets the callbacks.
    static void clearCallbacks();

    static void event(const std::string& text);
    static void event(std::string_view kind, std::initializer_list<std::string_view> fields);
    static void error(std::string_view message);
    // An error of the engine underneath: the host is told the user's text, and the engine's own
    // words (in English, for whoever reads the log) go to the standard error stream.
    static void failure(std::string_view message, std::string_view detail);
    static void frame(const char* label, const uint8_t* pixels, int width, int height, int stride);
};

}  // namespace vorncall

#endif
