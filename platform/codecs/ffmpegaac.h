/*
 * Declares an AAC encoding job that plugs into the codec module through AacJob. All working data
 * sits behind the forward-declared State, so this header names no FFmpeg type.
 */
#pragma once

// The codec module's AAC encoder over FFmpeg (see platform/aacencoder.h for what it writes).

#include "platform/codecjobs.h"

#include <memory>

class FfmpegAac final : public AacJob
{
public:
    using Sample = AacEncoder::Sample;
    static constexpr int outputRate = AacEncoder::outputRate;
    static constexpr int outputChannels = AacEncoder::outputChannels;

    FfmpegAac();
    // Has to be defined where State is complete, since destroying d deletes a State; defaulting it
    // here would not compile.
    ~FfmpegAac() override;
    FfmpegAac(const FfmpegAac &) = delete;
    FfmpegAac &operator=(const FfmpegAac &) = delete;

    bool open(const QString &path, int inputRate, int inputChannels, Sample sample) override;
    bool isOpen() const override;
    bool write(const char *data, qint64 bytes) override;
    bool finish() override;
    void abort() override;
    qint64 framesWritten() const override;
    qint64 durationMs() const override;
    int inputFrameBytes() const override;
    QString errorString() const override;

private:
    struct State;
    std::unique_ptr<State> d;
};
