#pragma once

// What the codec module (libvorncodecs, FFmpeg behind it) does for the program: the work behind
// Remux and AacEncoder. The module is opened on first use, so the program's start maps none of
// FFmpeg's libraries (and the many they pull in). Both sides are built from this header.

#include "platform/aacencoder.h"
#include "platform/moduleinterface.h"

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

// The module's one exported function returns this table. It is named after the build id of this
// interface (VORN_CODECS_INTERFACE, a digest of this header made by the build), so the program
// finds it only in a module built from the same interface.
struct CodecEntry
{
    RemuxJob *(*remux)(const QString &input, const std::atomic_bool *cancel);
    AacJob *(*aacEncoder)();
};

#define VORN_CODECS_JOIN2(a, b) a##b
#define VORN_CODECS_JOIN(a, b) VORN_CODECS_JOIN2(a, b)
#define VORN_CODECS_TEXT2(a) #a
#define VORN_CODECS_TEXT(a) VORN_CODECS_TEXT2(a)
#define VORN_CODECS_ENTRY_FUNCTION VORN_CODECS_JOIN(vorn_codecs_entry_, VORN_CODECS_INTERFACE)
#define VORN_CODECS_ENTRY VORN_CODECS_TEXT(VORN_CODECS_ENTRY_FUNCTION)
