// A video track source into which the library pushes pictures itself (camera and screen).
#ifndef VORNCALL_CAPTURESOURCE_H
#define VORNCALL_CAPTURESOURCE_H

#include "api/scoped_refptr.h"
#include "media/base/video_broadcaster.h"
#include "pc/video_track_source.h"

namespace rtc {
class Thread;
}

namespace vorncall {

class CaptureSource : public webrtc::VideoTrackSource {
public:
    // The source's state belongs to the signalling thread, so it is made and set live there.
    static rtc::scoped_refptr<CaptureSource> create(rtc::Thread* signalingThread);

    // Stamps the frame with the next local capture time and hands it to every sink at once.
    void push(webrtc::VideoFrame& frame);

    // Capture time of the newest frame pushed into any local source: camera and screen frames
    // draw on one clock, so stamps rise strictly even when they follow each other in one source.
    static int64_t stampNow();

protected:
    CaptureSource();
    rtc::VideoSourceInterface<webrtc::VideoFrame>* source() override { return &broadcaster; }

private:
    rtc::VideoBroadcaster broadcaster;
};

}  // namespace vorncall

#endif
