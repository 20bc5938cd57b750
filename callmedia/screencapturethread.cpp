#include "callmedia/screencapturethread.h"

#include "callmedia/host.h"
#include "callmedia/protocol.h"

#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "libyuv/convert.h"
#include "modules/desktop_capture/desktop_capture_options.h"
#include "modules/desktop_capture/desktop_frame.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

namespace vorncall {

namespace {

// Without a window manager, asking the X server about a window that has just gone away raises
// an X error, and Xlib's default handler ends the process. A share must never take the host
// down with it, so errors on our display connections are ignored (captures just fail).
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

void guardXErrors()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(ignoreXError); });
}

webrtc::DesktopCaptureOptions captureOptions()
{
    guardXErrors();
    webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
    // Opening the display can fail for a moment while many programs connect to the X server at
    // once; without a display the list would lose its screens.
    for (int attempt = 1; attempt < 3 && !options.x_display() && std::getenv("DISPLAY"); ++attempt)
        options = webrtc::DesktopCaptureOptions::CreateDefault();
    // Only takes effect in a Wayland session, where X11 capture sees nothing.
    options.set_allow_pipewire(true);
    return options;
}

std::mutex choiceMutex;
ScreenCaptureThread::Choice choice;

// VORN_CALL_SCREEN_FAIL=1 makes every capturer fail to start, so that tests can walk the path
// of a share that never gets a picture without taking the display away from the whole process.
bool capturerRefused()
{
    const char* value = std::getenv("VORN_CALL_SCREEN_FAIL");
    return value && std::string_view(value) == "1";
}

}  // namespace

void ScreenCaptureThread::choose(bool window, int64_t id)
{
    std::lock_guard lock(choiceMutex);
    choice.window = window;
    choice.id = id;
}

ScreenCaptureThread::Choice ScreenCaptureThread::chosen()
{
    std::lock_guard lock(choiceMutex);
    return choice;
}

ScreenCaptureThread::ScreenCaptureThread(rtc::scoped_refptr<CaptureSource> source)
    : source(std::move(source))
{
}

ScreenCaptureThread::~ScreenCaptureThread()
{
    stop();
}

std::string ScreenCaptureThread::sourceList()
{
    std::string text;
    const webrtc::DesktopCaptureOptions options = captureOptions();
    webrtc::DesktopCapturer::SourceList sources;

    if (auto screens = webrtc::DesktopCapturer::CreateScreenCapturer(options)) {
        ScreenTitles titles;
        if (screens->GetSourceList(&sources)) {
            for (const auto& s : sources)
                appendListLine(text, "screen", std::to_string(s.id), titles.next(s.title));
        }
    }
    sources.clear();
    if (auto windows = webrtc::DesktopCapturer::CreateWindowCapturer(options)) {
        if (windows->GetSourceList(&sources)) {
            for (const auto& s : sources) {
                if (!s.title.empty())
                    appendListLine(text, "window", std::to_string(s.id), s.title);
            }
        }
    }
    return text;
}

void ScreenCaptureThread::start(int fps, bool isWindow, int64_t sourceId)
{
    stop();
    running = true;
    const int intervalMs = 1000 / (fps > 0 ? fps : 15);
    thread = std::thread([this, intervalMs, isWindow, sourceId] { run(intervalMs, isWindow, sourceId); });
}

void ScreenCaptureThread::stop()
{
    {
        std::lock_guard lock(wakeMutex);
        running = false;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ScreenCaptureThread::failToStart()
{
    // The host turns the share off on "screenend": a share without pictures must not stay
    // announced to the other side, which would wait for them for ever.
    Host::error("Не удалось начать показ экрана");
    Host::event("screenend", {"0"});
}

void ScreenCaptureThread::run(int intervalMs, bool isWindow, int64_t sourceId)
{
    // On a busy machine the connection to the X server has been seen to fail once while the
    // same server answered a moment before and after: a few tries, a fifth of a second apart.
    std::unique_ptr<webrtc::DesktopCapturer> capturer;
    for (int attempt = 0; attempt < 5 && !capturer && running; ++attempt) {
        if (attempt > 0) {
            std::unique_lock lock(wakeMutex);
            wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return !running; });
            if (!running)
                return;
        }
        if (capturerRefused())
            continue;
        const webrtc::DesktopCaptureOptions options = captureOptions();
        capturer = isWindow ? webrtc::DesktopCapturer::CreateWindowCapturer(options)
                            : webrtc::DesktopCapturer::CreateScreenCapturer(options);
    }
    if (!running)
        return;
    if (!capturer) {
        failToStart();
        return;
    }
    delivered = false;
    permanentFailure = false;
    failedCaptures = 0;
    // About three seconds of attempts without a single picture end a share that never began.
    const int patience = std::max(10, 3000 / std::max(1, intervalMs));
    // A screen share with -1 captures the capturer's default: the whole desktop.
    if (isWindow || sourceId >= 0)
        capturer->SelectSource(sourceId);
    capturer->Start(this);
    std::unique_lock lock(wakeMutex);
    while (running) {
        lock.unlock();
        capturer->CaptureFrame();
        if (!delivered && (permanentFailure || failedCaptures >= patience)) {
            failToStart();
            return;
        }
        lock.lock();
        // Woken early by stop(), so ending a share never waits out a whole interval.
        wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return !running; });
    }
}

void ScreenCaptureThread::OnCaptureResult(webrtc::DesktopCapturer::Result result,
                                          std::unique_ptr<webrtc::DesktopFrame> frame)
{
    if (!frame || result != webrtc::DesktopCapturer::Result::SUCCESS) {
        permanentFailure = result == webrtc::DesktopCapturer::Result::ERROR_PERMANENT;
        ++failedCaptures;
        return;
    }
    const int width = frame->size().width() & ~1;
    const int height = frame->size().height() & ~1;
    if (frame->size().width() <= 1 || frame->size().height() <= 1 || width <= 0 || height <= 0)
        return;
    rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(width, height);
    libyuv::ARGBToI420(frame->data(), frame->stride(), buffer->MutableDataY(), buffer->StrideY(),
                       buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                       buffer->StrideV(), width, height);
    webrtc::VideoFrame video = webrtc::VideoFrame::Builder()
                                   .set_video_frame_buffer(buffer)
                                   .set_rotation(webrtc::kVideoRotation_0)
                                   .set_timestamp_us(0)
                                   .build();
    delivered = true;
    source->push(video);
}

}  // namespace vorncall
