// Binds a camera capture module to the camera's CaptureSource.
#ifndef VORNCALL_CAMERAFEED_H
#define VORNCALL_CAMERAFEED_H

#include "callmedia/capturesource.h"

#include "api/video/video_sink_interface.h"
#include "modules/video_capture/video_capture.h"

#include <string>

namespace vorncall {

class CameraFeed : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit CameraFeed(rtc::scoped_refptr<CaptureSource> source);
    ~CameraFeed() override;

    // Opens the camera (the first one when deviceId is empty) and starts capturing; false when
    // there is no such camera or it refuses to start. A running camera is stopped first.
    bool start(const std::string& deviceId, int width, int height, int fps);
    void stop();
    bool running() const { return module != nullptr; }

    void OnFrame(const webrtc::VideoFrame& frame) override;
    void OnDiscardedFrame() override {}
    void OnConstraintsChanged(const webrtc::VideoTrackSourceConstraints&) override {}

    // The unique identifier of camera 0, or empty when no camera can be read.
    static std::string firstCameraId();
    // "camera" list lines: unique identifier and display name of every readable camera.
    static std::string deviceList();

private:
    rtc::scoped_refptr<CaptureSource> source;
    rtc::scoped_refptr<webrtc::VideoCaptureModule> module;
};

}  // namespace vorncall

#endif
