/*
 * Feeds one CaptureSource from a hardware capture module, whose frames arrive through OnFrame, or
 * from a thread that paints its own pictures. start() picks one of the two and stop() ends
 * whichever is in use, so they don't run side by side. Both ways end in source->push, which gives
 * the frame its time stamp. The identifiers that deviceList() and firstCameraId() hand out are the
 * ones start() takes.
 */
#include "callmedia/camerafeed.h"

#include "callmedia/protocol.h"

#include "api/video/i420_buffer.h"
#include "modules/video_capture/video_capture_factory.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vorncall {

namespace {

const char headlessId[] = "vorn-headless-camera";

}  // namespace

bool CameraFeed::headlessWanted()
{
    // Unset, empty and exactly "0" mean off; any other text means on, even "false" or "00".
    const char* value = std::getenv("VORN_CALL_HEADLESS_VIDEO");
    return value && *value && std::strcmp(value, "0") != 0;
}

CameraFeed::CameraFeed(rtc::scoped_refptr<CaptureSource> source) : source(std::move(source)) {}

CameraFeed::~CameraFeed()
{
    // The painter must be joined before the members go: destroying a joinable std::thread ends the
    // process, and the loop still uses this object.
    stop();
}

std::string CameraFeed::firstCameraId()
{
    // This comes before the hardware, so an empty deviceId starts the painter even on a machine
    // that has a camera.
    if (headlessWanted())
        return headlessId;
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(
        webrtc::VideoCaptureFactory::CreateDeviceInfo());
    if (!info || info->NumberOfDevices() == 0)
        return {};
    char name[256] = {};
    char id[256] = {};
    // Only device 0 is tried; if it can't be read, the result is empty even when others exist.
    if (info->GetDeviceName(0, name, sizeof name, id, sizeof id) != 0)
        return {};
    return id;
}

std::string CameraFeed::deviceList()
{
    std::string text;
    if (headlessWanted())
        appendListLine(text, "camera", headlessId, "Camera without hardware");
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(
        webrtc::VideoCaptureFactory::CreateDeviceInfo());
    if (!info)
        return text;
    // The count is read on every pass: a camera may be unplugged while we list.
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        char name[256] = {};
        char id[256] = {};
        if (info->GetDeviceName(i, name, sizeof name, id, sizeof id) == 0)
            appendListLine(text, "camera", id, name);
    }
    return text;
}

bool CameraFeed::start(const std::string& deviceId, int width, int height, int fps)
{
    // Assigning to a joinable std::thread ends the process, so the old painter must be gone first.
    // A start that then fails leaves the previous camera stopped.
    stop();
    const std::string id = deviceId.empty() ? firstCameraId() : deviceId;
    if (id.empty())
        return false;
    // With the variable off, this identifier gets no special treatment and goes to the capture
    // factory like any other.
    if (id == headlessId && headlessWanted()) {
        // Set before the thread exists, or the loop could read false and finish without a frame.
        painting = true;
        painter = std::thread([this, width, height, fps] {
            paintFrames(width > 0 ? width : 640, height > 0 ? height : 360, fps > 0 ? fps : 30);
        });
        return true;
    }
    module = webrtc::VideoCaptureFactory::Create(id.c_str());
    if (!module)
        return false;
    module->RegisterCaptureDataCallback(this);

    webrtc::VideoCaptureCapability capability;
    capability.width = width > 0 ? width : 1280;
    capability.height = height > 0 ? height : 720;
    capability.maxFPS = fps > 0 ? fps : 30;
    capability.videoType = webrtc::VideoType::kI420;
    capability.interlaced = false;
    // Undone by hand here so that running() reports false after a refusal.
    if (module->StartCapture(capability) != 0) {
        module->DeRegisterCaptureDataCallback();
        module = nullptr;
        return false;
    }
    return true;
}

void CameraFeed::paintFrames(int width, int height, int fps)
{
    // A bright bar sweeps across a mid-grey field, so every frame differs and none is black.
    const auto period = std::chrono::microseconds(1000000 / fps);
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; painting; ++n) {
        rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Create(width, height);
        // At width 640 the bar is 80 wide, moves 8 pixels a frame and is back at 0 after 80
        // frames. At the right edge it is cut off, not wrapped: from 600 it covers 600 to 639.
        const int bar = (n * 8) % width;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = buffer->MutableDataY() + y * buffer->StrideY();
            // The field brightens downwards: at height 360 the luma runs from 96 in the top row to
            // 159 in the last.
            for (int x = 0; x < width; ++x)
                row[x] = (x >= bar && x < bar + width / 8) ? 235 : uint8_t(96 + (y * 64) / height);
        }
        std::memset(buffer->MutableDataU(), 128, size_t(buffer->StrideU()) * size_t(buffer->ChromaHeight()));
        std::memset(buffer->MutableDataV(), 160, size_t(buffer->StrideV()) * size_t(buffer->ChromaHeight()));
        webrtc::VideoFrame frame = webrtc::VideoFrame::Builder()
                                       .set_video_frame_buffer(buffer)
                                       .set_rotation(webrtc::kVideoRotation_0)
                                       .build();
        source->push(frame);
        // The deadline moves by whole periods from the first one, so painting time doesn't add up
        // to drift; after a late frame the sleep returns at once until the loop has caught up.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

void CameraFeed::stop()
{
    if (painter.joinable()) {
        // Cleared before the join, which would otherwise wait forever; the join can still last
        // until the painter's current sleep ends.
        painting = false;
        painter.join();
    }
    if (!module)
        return;
    module->StopCapture();
    module->DeRegisterCaptureDataCallback();
    module = nullptr;
}

void CameraFeed::OnFrame(const webrtc::VideoFrame& frame)
{
    // push() writes a time stamp into its argument and this frame is const; the copy shares the
    // pixel buffer, so it is cheap.
    webrtc::VideoFrame copy = frame;
    source->push(copy);
}

}  // namespace vorncall
