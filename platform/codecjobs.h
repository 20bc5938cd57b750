#pragma once

// What the codec module (libvorncodecs, FFmpeg behind it) does for the program: the work behind
// Remux and AacEncoder. The module is opened on first use, so the program's start maps none of
// FFmpeg's libraries (and the many they pull in). Both sides are built from this header.

#include "platform/aacencoder.h"

#include <QString>

#include <atomic>

// One clean copy of a video (see Remux): the container is chosen when the job is made.
class RemuxJob
{
public:
    virtual ~RemuxJob() = default;
    // Empty when the input cannot be copied; error() then says why.
    virtual QString suffix() const = 0;
    virtual QString mimeType() const = 0;
    virtual QString error() const = 0;
    virtual bool write(const QString &output) = 0;
};

// One voice recording's encoder (see AacEncoder).
class AacJob
{
public:
    virtual ~AacJob() = default;
    virtual bool open(const QString &path, int inputRate, int inputChannels, AacEncoder::Sample sample) = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(const char *data, qint64 bytes) = 0;
    virtual bool finish() = 0;
    virtual void abort() = 0;
    virtual qint64 framesWritten() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual int inputFrameBytes() const = 0;
    virtual QString errorString() const = 0;
};

// The module's one exported symbol returns this table; a module whose version differs is not used.
struct CodecEntry
{
    int version;
    RemuxJob *(*remux)(const QString &input, const std::atomic_bool *cancel);
    AacJob *(*aacEncoder)();
};

constexpr int codecEntryVersion = 1;
#define VORN_CODECS_ENTRY "vorn_codecs_entry"
