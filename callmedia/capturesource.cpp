/*
 * Makes local video sources on the signalling thread and passes pushed frames to their sinks,
 * stamped from one clock.
 */
#include "callmedia/capturesource.h"

#include "callmedia/protocol.h"

#include "api/make_ref_counted.h"
#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"

#include <atomic>

namespace vorncall {

namespace {

// Atomic because different sources may be pushed from different threads.
std::atomic<int64_t> lastFrameTimeUs{0};

}  // namespace

CaptureSource::CaptureSource() : webrtc::VideoTrackSource(/*remote=*/false) {}

rtc::scoped_refptr<CaptureSource> CaptureSource::create(rtc::Thread* signalingThread)
{
    rtc::scoped_refptr<CaptureSource> source;
    // Blocks until the lambda has run, so the local can be captured by reference.
    signalingThread->BlockingCall([&] {
        source = rtc::make_ref_counted<CaptureSource>();
        source->SetState(kLive);
    });
    return source;
}

int64_t CaptureSource::stampNow()
{
    return claimFrameTime(lastFrameTimeUs, rtc::TimeMicros());
}

void CaptureSource::push(webrtc::VideoFrame& frame)
{
    frame.set_timestamp_us(stampNow());
    broadcaster.OnFrame(frame);
}

}  // namespace vorncall
