// Turns the frames of one video label into upright ARGB pictures for the host's frame callback,
// announcing each change of size with a "vsize" event first.
#ifndef VORNCALL_FRAMESINK_H
#define VORNCALL_FRAMESINK_H

#include "api/video/video_frame.h"
#include "api/video/video_sink_interface.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vorncall {

class FrameSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit FrameSink(std::string label);
    ~FrameSink() override;

    void OnFrame(const webrtc::VideoFrame& frame) override;
    void OnDiscardedFrame() override {}
    void OnConstraintsChanged(const webrtc::VideoTrackSourceConstraints&) override {}

    const std::string& label() const { return label_; }

    // One sink per label for the library's lifetime of a session: found or created on demand,
    // never null, valid until destroyAll().
    static FrameSink* sinkFor(const std::string& label);
    static void destroyAll();

private:
    const std::string label_;
    // Normally one track feeds a sink; two remote tracks with the same identifier share one,
    // and then their frames must not interleave in argb.
    std::mutex frameMutex;
    std::vector<uint8_t> argb;
    int lastWidth = 0;
    int lastHeight = 0;
};

}  // namespace vorncall

#endif
