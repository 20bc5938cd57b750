#include "callmedia/camerafeed.h"

#include "callmedia/protocol.h"

#include "modules/video_capture/video_capture_factory.h"

#include <memory>

namespace vorncall {

CameraFeed::CameraFeed(rtc::scoped_refptr<CaptureSource> source) : source(std::move(source)) {}

CameraFeed::~CameraFeed()
{
    stop();
}

std::string CameraFeed::firstCameraId()
{
    std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(
        webrtc::VideoCaptureFactory::CreateDeviceInfo());
    if (!info || info->NumberOfDevices() == 0)
        return {};
    char name[256] = {};
    char id[256] = {};
    if (info->GetDeviceName(0, name, sizeof name, id, sizeof id) != 0)
        return {};
    return id;
}

std::string CameraFeed::deviceList()
{
    std::string text;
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
    stop();
    const std::string id = deviceId.empty() ? firstCameraId() : deviceId;
    if (id.empty())
        return false;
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
    if (module->StartCapture(capability) != 0) {
        module->DeRegisterCaptureDataCallback();
        module = nullptr;
        return false;
    }
    return true;
}

void CameraFeed::stop()
{
    if (!module)
        return;
    module->StopCapture();
    module->DeRegisterCaptureDataCallback();
    module = nullptr;
}

void CameraFeed::OnFrame(const webrtc::VideoFrame& frame)
{
    webrtc::VideoFrame copy = frame;
    source->push(copy);
}

}  // namespace vorncall
