// The capture loop of one screen or window share: grabs a picture, converts it, pushes it into
// the share's source, sleeps, and again, on a thread of its own.
#ifndef VORNCALL_SCREENCAPTURETHREAD_H
#define VORNCALL_SCREENCAPTURETHREAD_H

#include "callmedia/capturesource.h"

#include "modules/desktop_capture/desktop_capturer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vorncall {

class ScreenCaptureThread : public webrtc::DesktopCapturer::Callback {
public:
    explicit ScreenCaptureThread(rtc::scoped_refptr<CaptureSource> source);
    ~ScreenCaptureThread() override;

    // (Re)starts the loop; fps 0 or less means 15 frames per second.
    void start(int fps, bool isWindow, int64_t sourceId);
    // Ends the loop and waits for the thread.
    void stop();

    void OnCaptureResult(webrtc::DesktopCapturer::Result result,
                         std::unique_ptr<webrtc::DesktopFrame> frame) override;

    // The shareable screens and windows as list lines ("screen"/"window", id, title).
    static std::string sourceList();

    // What the next share captures; outlives sessions. -1 with window false is the whole desktop.
    struct Choice {
        bool window = false;
        int64_t id = -1;
    };
    static void choose(bool window, int64_t id);
    static Choice chosen();

private:
    void run(int intervalMs, bool isWindow, int64_t sourceId);
    // Says the share could not begin: the error text, then "screenend" for the host.
    static void failToStart();

    rtc::scoped_refptr<CaptureSource> source;
    std::atomic<bool> running{false};
    std::thread thread;
    std::mutex wakeMutex;
    std::condition_variable wake;
    // Written and read on the capture thread only (the results come back inside CaptureFrame).
    bool delivered = false;
    bool permanentFailure = false;
    int failedCaptures = 0;
};

}  // namespace vorncall

#endif
