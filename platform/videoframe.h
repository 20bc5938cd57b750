#pragma once

// One decoded picture of a playing video, as MediaPlayer hands it out: cheap to copy, and turned
// into an image only where that is wanted (any thread).

#include "platform/mediabackend.h"

class VideoFrame
{
public:
    VideoFrame() = default;
    explicit VideoFrame(std::shared_ptr<const MediaFrame> frame) : frame(std::move(frame)) {}

    bool isValid() const { return frame && !frame->size().isEmpty(); }
    QSize size() const { return frame ? frame->size() : QSize(); }
    QImage toImage() const { return frame ? frame->toImage() : QImage(); }

private:
    std::shared_ptr<const MediaFrame> frame;
};
