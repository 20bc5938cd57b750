// The one live call: libwebrtc's threads, the factory, one or two peer connections, the
// microphone, the camera and the screen share. Built by vorn_call_start, torn down by
// vorn_call_stop.
#ifndef VORNCALL_CALLSESSION_H
#define VORNCALL_CALLSESSION_H

#include "callmedia/camerafeed.h"
#include "callmedia/capturesource.h"
#include "callmedia/peerobserver.h"
#include "callmedia/screencapturethread.h"

#include "api/media_stream_interface.h"
#include "api/peer_connection_interface.h"
#include "api/task_queue/task_queue_factory.h"
#include "modules/audio_device/include/audio_device.h"
#include "rtc_base/thread.h"

#include <memory>
#include <string>
#include <vector>

namespace vorncall {

class CallSession {
public:
    CallSession() = default;
    ~CallSession();
    CallSession(const CallSession&) = delete;
    CallSession& operator=(const CallSession&) = delete;

    // The live session or null. Written by the host's thread, read on "vorn-sig" by the
    // observers, hence atomic.
    static CallSession* live();

    // vorn_call_start after the callbacks are stored. The settings of a running session are
    // fixed: a second start with the same ones only keeps it; one asking for something else is
    // refused with an error rather than silently handed the old session.
    static bool start(std::vector<std::string> iceServers, bool video, int peerConnections);
    static void stop();
    // At unload, for a host that never stopped.
    static void stopAtUnload();

    // Connection 0 or 1 when it exists, else null (any other index too).
    webrtc::PeerConnectionInterface* connection(int index) const;
    bool hasSecondConnection() const { return pc1 != nullptr; }

    bool addCamera(int mode);
    bool camera(bool on, const std::string& deviceId, int width, int height, int fps);
    void videoLimit(int sourceHeight, int targetHeight, int maxKbps);
    bool screen(bool on, int fps, int maxKbps);
    void mute(bool muted);

    void createDescription(int index, bool offer);
    void setRemote(int index, const std::string& type, const std::string& sdp);
    void addIce(int index, const std::string& sdpMid, int sdpMLineIndex, const std::string& candidate);

    std::string audioDeviceList();
    void switchAudioDevices(int microphone, int speaker);

private:
    bool build(const std::vector<std::string>& iceServers, int peerConnections);
    void teardown();
    bool shareUsesCameraSource() const;

    std::unique_ptr<rtc::Thread> networkThread;
    std::unique_ptr<rtc::Thread> workerThread;
    std::unique_ptr<rtc::Thread> signalingThread;
    std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> audioDevice;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc0;
    std::unique_ptr<PeerObserver> observer0;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc1;
    std::unique_ptr<PeerObserver> observer1;
    rtc::scoped_refptr<webrtc::AudioTrackInterface> audioTrack;
    rtc::scoped_refptr<CaptureSource> cameraSource;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> cameraTrack;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> cameraSender;
    std::unique_ptr<CameraFeed> cameraFeed;
    rtc::scoped_refptr<CaptureSource> screenSource;
    rtc::scoped_refptr<webrtc::VideoTrackInterface> screenTrack;
    rtc::scoped_refptr<webrtc::RtpSenderInterface> screenSender;
    std::unique_ptr<ScreenCaptureThread> screenCapture;

    // What the session was started with, to tell a repeated start from a different one.
    std::vector<std::string> startIceServers;
    bool startVideo = false;
    int startConnections = 0;
    // The payload type our video receivers take RED packets on until an answer says otherwise.
    int videoRedType = -1;
    bool tornDown = false;
};

}  // namespace vorncall

#endif
