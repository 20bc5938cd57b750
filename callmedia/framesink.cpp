/*
 * Turns each incoming frame into ARGB for the host: convert to I420, rotate upright, announce a
 * new size, convert to ARGB, hand over. Sinks live in one map keyed by label and are reached
 * through sinkFor(), while each sink reuses its own picture buffer.
 */
#include "callmedia/framesink.h"

#include "callmedia/host.h"

#include "api/video/i420_buffer.h"
#include "libyuv/convert_argb.h"
#include "libyuv/rotate.h"

#include <map>
#include <memory>
#include <mutex>

namespace vorncall {

namespace {

// Guards the map only; frames are worked on under the sink's own frameMutex, so a slow frame
// doesn't hold up sinkFor().
std::mutex sinkMutex;

// Heap-held so that nothing depends on the order of static destruction at unload: the library's
// unload handler frees what is left explicitly.
std::map<std::string, std::unique_ptr<FrameSink>>& sinks()
{
    static auto* map = new std::map<std::string, std::unique_ptr<FrameSink>>;
    return *map;
}

libyuv::RotationMode rotationMode(webrtc::VideoRotation rotation)
{
    switch (rotation) {
    case webrtc::kVideoRotation_90: return libyuv::kRotate90;
    case webrtc::kVideoRotation_180: return libyuv::kRotate180;
    case webrtc::kVideoRotation_270: return libyuv::kRotate270;
    default: return libyuv::kRotate0;
    }
}

}  // namespace

FrameSink::FrameSink(std::string label) : label_(std::move(label)) {}

FrameSink::~FrameSink() = default;

FrameSink* FrameSink::sinkFor(const std::string& label)
{
    std::lock_guard lock(sinkMutex);
    // Indexing adds a null entry for a new label, and the reference lets it be filled in place.
    std::unique_ptr<FrameSink>& sink = sinks()[label];
    if (!sink)
        sink = std::make_unique<FrameSink>(label);
    return sink.get();
}

void FrameSink::destroyAll()
{
    std::lock_guard lock(sinkMutex);
    // Pointers from sinkFor() dangle after this, so no track may still deliver to them.
    sinks().clear();
}

void FrameSink::OnFrame(const webrtc::VideoFrame& frame)
{
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> source = frame.video_frame_buffer();
    if (!source)
        return;
    rtc::scoped_refptr<webrtc::I420BufferInterface> i420 = source->ToI420();
    if (!i420)
        return;
    // Held until Host::frame() returns, because the callback is given a pointer into argb that
    // another frame would overwrite.
    std::lock_guard lock(frameMutex);
    int w = i420->width();
    int h = i420->height();
    if (w <= 0 || h <= 0)
        return;

    const webrtc::VideoRotation rotation = frame.rotation();
    if (rotation != webrtc::kVideoRotation_0) {
        // A quarter turn swaps the sides: 640x480 needs a 480x640 target. I420Rotate takes the
        // size before turning, so w and h are swapped only afterwards.
        const bool quarter = rotation == webrtc::kVideoRotation_90 || rotation == webrtc::kVideoRotation_270;
        rtc::scoped_refptr<webrtc::I420Buffer> rotated =
            quarter ? webrtc::I420Buffer::Create(h, w) : webrtc::I420Buffer::Create(w, h);
        libyuv::I420Rotate(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(),
                           i420->DataV(), i420->StrideV(), rotated->MutableDataY(),
                           rotated->StrideY(), rotated->MutableDataU(), rotated->StrideU(),
                           rotated->MutableDataV(), rotated->StrideV(), w, h, rotationMode(rotation));
        i420 = rotated;
        if (quarter)
            std::swap(w, h);
    }

    // Both start at 0, so the first frame is always announced. The size is compared after
    // rotation, so turning 640x360 upright to 360x640 counts as a change.
    if (w != lastWidth || h != lastHeight) {
        lastWidth = w;
        lastHeight = h;
        Host::event("vsize", {label_, std::to_string(w), std::to_string(h)});
    }

    // Four bytes a pixel without row padding: 640x360 gives a stride of 2560 and 921600 bytes.
    const int stride = 4 * w;
    argb.resize(size_t(stride) * size_t(h));
    libyuv::I420ToARGB(i420->DataY(), i420->StrideY(), i420->DataU(), i420->StrideU(),
                       i420->DataV(), i420->StrideV(), argb.data(), stride, w, h);
    Host::frame(label_.c_str(), argb.data(), w, h, stride);
}

}  // namespace vorncall
