/*
 * Builds and parses the texts exchanged with the host, and holds two small helpers for frame times
 * and state names. The functions share no state: a running count or time stamp lives in the
 * caller's ScreenTitles object or atomic. Text is joined without escaping, so separators inside a
 * value pass through unchanged.
 */
#include "callmedia/protocol.h"

#include <algorithm>
#include <cstring>

namespace vorncall {

std::string eventText(std::string_view kind, std::initializer_list<std::string_view> fields)
{
    // Counts one line break per field, so the text is allocated once: "ice" with "0" and "x" needs
    // 3 + 2 + 2 = 7 bytes.
    size_t size = kind.size();
    for (std::string_view f : fields)
        size += f.size() + 1;
    std::string text;
    text.reserve(size);
    text.append(kind);
    for (std::string_view f : fields) {
        text.push_back('\n');
        text.append(f);
    }
    return text;
}

int copyListText(const std::string& text, char* buffer, int bufferSize)
{
    // A list longer than an int can say is not something any system produces; clamp rather
    // than report a negative length.
    const size_t length = std::min<size_t>(text.size(), 0x7fffffff);
    if (buffer && bufferSize > 0) {
        // One byte is kept for the NUL: "abcdef" with bufferSize 4 stores "abc" and returns 6,
        // which tells the caller the text was cut. The cut counts bytes, so it can split a UTF-8
        // character. With bufferSize 1 only the NUL is written.
        const size_t n = std::min<size_t>(length, size_t(bufferSize) - 1);
        if (n)
            std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return int(length);
}

void appendListLine(std::string& text, std::string_view kind, std::string_view id,
                    std::string_view name)
{
    text.append(kind);
    text.push_back('\t');
    text.append(id);
    text.push_back('\t');
    text.append(name);
    text.push_back('\n');
}

namespace {

// Splits like a line reader with '|' as its delimiter: "a||b" gives "a", "", "b"; a bar at the
// very end adds no empty part; an empty text gives nothing.
std::vector<std::string> splitBars(const std::string& text)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t bar = text.find('|', pos);
        if (bar == std::string::npos) {
            parts.push_back(text.substr(pos));
            break;
        }
        parts.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
    return parts;
}

bool isBlank(char c)
{
    // The characters are listed because std::isspace depends on the locale and is undefined for
    // negative char values, which UTF-8 bytes can be.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        // Trailing blanks bring i to the end with start equal to it, so no empty word is added.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

std::vector<IceServerEntry> parseIceServers(const std::vector<std::string>& texts)
{
    std::vector<IceServerEntry> servers;
    for (const std::string& text : texts) {
        const std::vector<std::string> parts = splitBars(text);
        // An empty text gives no parts at all, and parts[0] below would then be out of range.
        if (parts.empty())
            continue;
        IceServerEntry entry;
        entry.urls = splitWords(parts[0]);
        if (parts.size() > 1)
            entry.username = parts[1];
        if (parts.size() > 2)
            entry.password = parts[2];
        // "turn:a turn:b|u|p" gives one entry with two URLs, while "|u|p" has an empty first part,
        // hence no URL, and is dropped.
        if (!entry.urls.empty())
            servers.push_back(std::move(entry));
    }
    return servers;
}

std::string ScreenTitles::next(std::string_view title)
{
    if (!title.empty())
        return std::string(title);
    // Incremented before use, so numbering starts at 1: the titles "", "A", "" become "Экран 1",
    // "A", "Экран 2".
    return "Экран " + std::to_string(++untitled);
}

int64_t claimFrameTime(std::atomic<int64_t>& last, int64_t nowUs)
{
    int64_t previous = last.load(std::memory_order_relaxed);
    int64_t stamp;
    do {
        // With last at 100, a clock of 150 gives 150 and a clock of 90 gives 101. When another
        // thread changes last first, the failed exchange reloads previous and the stamp is worked
        // out again. Relaxed order is enough because only this one value is being ordered.
        stamp = nowUs > previous ? nowUs : previous + 1;
    } while (!last.compare_exchange_weak(previous, stamp, std::memory_order_relaxed));
    return stamp;
}

const char* connectionStateName(int state)
{
    // The position is the enum value, so the order must follow PeerConnectionState. The names are
    // literals, so the returned pointer stays valid.
    static const char* const names[] = {"new", "connecting", "connected", "disconnected",
                                        "failed", "closed"};
    if (state < 0 || state >= int(sizeof names / sizeof names[0]))
        return "unknown";
    return names[state];
}

}  // namespace vorncall
