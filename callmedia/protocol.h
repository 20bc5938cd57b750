// The text side of the library's C interface: event texts, the list-buffer protocol, ICE server
// strings and the screen list lines. Plain C++ with no media engine, so it can be tested alone.
#ifndef VORNCALL_PROTOCOL_H
#define VORNCALL_PROTOCOL_H

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vorncall {

// "kind\nfield1\nfield2...": no trailing line break; a field may hold line breaks of its own.
std::string eventText(std::string_view kind, std::initializer_list<std::string_view> fields);

// Copies min(length, bufferSize - 1) bytes of text and a NUL into buffer (when it is usable) and
// returns the full length, so a host can ask for the size first and fetch the text second.
int copyListText(const std::string& text, char* buffer, int bufferSize);

// Appends "kind\tid\tname\n". Names are passed on as the system reports them, tabs included.
void appendListLine(std::string& text, std::string_view kind, std::string_view id,
                    std::string_view name);

struct IceServerEntry {
    std::vector<std::string> urls;
    std::string username;
    std::string password;
};

// Each string is "url [url...][|user[|credential]]"; entries without a URL are skipped, parts
// after the third are ignored.
std::vector<IceServerEntry> parseIceServers(const std::vector<std::string>& texts);

// Titles for the screen list: untitled screens are called "Экран 1", "Экран 2", ... counting only
// the untitled ones.
class ScreenTitles {
public:
    std::string next(std::string_view title);

private:
    int untitled = 0;
};

// Time stamps of frames pushed into local video sources rise strictly even when the camera and
// the screen push at the same time: the next stamp is max(now, last + 1), claimed atomically.
int64_t claimFrameTime(std::atomic<int64_t>& last, int64_t nowUs);

// Connection state names of the "state" event, by libwebrtc's PeerConnectionState value.
const char* connectionStateName(int state);

}  // namespace vorncall

#endif
