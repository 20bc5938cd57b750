// Binds a camera capture module to the camera's CaptureSource.
#ifndef VORNCALL_CAMERAFEED_H
#define VORNCALL_CAMERAFEED_H

#include "callmedia/capturesource.h"

#include "api/video/video_sink_interface.h"
#include "modules/video_capture/video_capture.h"

#include <atomic>
#include <string>
#include <thread>

namespace vorncall {

class CameraFeed : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit CameraFeed(rtc::scoped_refptr<CaptureSource> source);
    ~CameraFeed() override;

    // Opens the camera (the first one when deviceId is empty) and starts capturing; false when
    // there is no such camera or it refuses to start. A running camera is stopped first.
    bool start(const std::string& deviceId, int width, int height, int fps);
    void stop();
    bool running() const { return module != nullptr || painter.joinable(); }

    void OnFrame(const webrtc::VideoFrame& frame) override;
    void OnDiscardedFrame() override {}
    void OnConstraintsChanged(const webrtc::VideoTrackSourceConstraints&) override {}

    // The unique identifier of camera 0, or empty when no camera can be read.
    static std::string firstCameraId();
    // Whether a camera that needs no hardware is wanted (VORN_CALL_HEADLESS_VIDEO=1, beside the
    // headless audio): it is listed first and paints a moving picture in real time.
    static bool headlessWanted();
    // "camera" list lines: unique identifier and display name of every readable camera.
    static std::string deviceList();

private:
    void paintFrames(int width, int height, int fps);

    rtc::scoped_refptr<CaptureSource> source;
    rtc::scoped_refptr<webrtc::VideoCaptureModule> module;
    std::thread painter; // the headless camera's own capture thread
    std::atomic<bool> painting{false};
};

}  // namespace vorncall

#endif
