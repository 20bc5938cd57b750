#pragma once

// The codec module's clean copy of a video over FFmpeg (see platform/remux.h for what it keeps).

#include "platform/codecjobs.h"

#include <QString>

#include <atomic>

struct AVFormatContext;

class FfmpegRemux final : public RemuxJob
{
public:
    // Opens the input and chooses the container; error() says why when that fails. cancel (may
    // be null) stops the opening and the copy as soon as it is set.
    explicit FfmpegRemux(const QString &input, const std::atomic_bool *cancel = nullptr);
    ~FfmpegRemux() override;
    FfmpegRemux(const FfmpegRemux &) = delete;
    FfmpegRemux &operator=(const FfmpegRemux &) = delete;

    bool isValid() const { return !suffix_.isEmpty(); }
    QString suffix() const override { return suffix_; }
    QString mimeType() const override { return mimeType_; }
    QString error() const override { return error_; }
    bool write(const QString &output) override;

private:
    bool fail(const QString &why);
    bool cancelled() const;
    static QString cancelledText();

    const std::atomic_bool *cancel = nullptr;
    AVFormatContext *reader = nullptr;
    const char *muxer = nullptr;
    QString suffix_;
    QString mimeType_;
    QString error_;
};
