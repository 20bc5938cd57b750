// The C interface of the vorncall call media library: the only thing the program shares with it.
// The program loads the library at run time and resolves these 15 functions by name.
//
// Truth values are ints (non-zero is true; results are 1 or 0). Texts are NUL-terminated UTF-8;
// the library copies every text it is given before the call returns. Texts and pixels handed to
// the callbacks are valid only during the callback. Callbacks run on library threads while the
// library holds its callback lock: copy what you need, return promptly, and never call back into
// the library from inside a callback.
#ifndef VORNCALL_H
#define VORNCALL_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VORNCALL_BUILDING)
#    define VORNCALL_API __declspec(dllexport)
#  else
#    define VORNCALL_API __declspec(dllimport)
#  endif
#else
#  define VORNCALL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One event: the first line is the kind ("state", "ice", "track", "trackgone", "vsize", "sdp",
// "remote", "error", "screenend"), each further line a field; the last field runs to the end of
// the text and may hold line breaks of its own (an SDP keeps its CRLF line ends). "screenend"
// (connection index) says a screen share could not begin: the host turns it off with
// vorn_call_screen(0, ...), which takes its track off the connection.
typedef void (*vorn_call_event_fn)(void* context, const char* text);

// One video frame, upright, 32-bit pixels in blue, green, red, alpha byte order (alpha 255),
// rows top to bottom, stride == 4 * width. label is "local" for the user's own picture, otherwise
// the remote track identifier.
typedef void (*vorn_call_frame_fn)(void* context, const char* label, const uint8_t* pixels,
                                   int width, int height, int stride);

// Session.
VORNCALL_API int vorn_call_start(const char* const* iceServers, int iceServerCount, int video,
                                 int peerConnections, vorn_call_event_fn onEvent,
                                 vorn_call_frame_fn onFrame, void* context);
VORNCALL_API void vorn_call_stop(void);

// Signalling: outcomes arrive as "sdp", "remote" or "error" events.
VORNCALL_API void vorn_call_create_offer(int pc);
VORNCALL_API void vorn_call_create_answer(int pc);
VORNCALL_API void vorn_call_set_remote(int pc, const char* type, const char* sdp);
VORNCALL_API void vorn_call_add_ice(int pc, const char* sdpMid, int sdpMLineIndex,
                                    const char* candidate);

// Microphone and camera.
VORNCALL_API void vorn_call_mute(int muted);
VORNCALL_API int vorn_call_add_video(void);
VORNCALL_API int vorn_call_camera(int on, const char* deviceId, int width, int height, int fps);
VORNCALL_API void vorn_call_video_limit(int sourceHeight, int targetHeight, int maxKbps);

// Lists: the return value is the full text length in bytes; when buffer is not null and
// bufferSize > 0, the first min(length, bufferSize - 1) bytes are copied and NUL-terminated.
// Lines end in "\n" and hold kind, identifier and name separated by "\t" (a name may itself
// contain tabs).
VORNCALL_API int vorn_call_devices(char* buffer, int bufferSize);
VORNCALL_API void vorn_call_audio_devices(int microphone, int speaker);

// Screen sharing.
VORNCALL_API int vorn_call_screen_sources(char* buffer, int bufferSize);
VORNCALL_API void vorn_call_screen_source(int window, int64_t id);
VORNCALL_API int vorn_call_screen(int on, int fps, int maxKbps);

#ifdef __cplusplus
}
#endif

#endif
