/*
 * Runs the media of a call on libwebrtc, with at most one session published per process. A session
 * is built in full (threads, sound device, factory, connections, microphone) before start puts it
 * in the shared pointer, and stop takes it out of there before deleting it. One connection both
 * sends and receives; with two, pc0 carries all local tracks and pc1 receives. Descriptions and
 * candidates from the host are applied by connection index, and failures go back to it through
 * Host. The camera and the screen are sources feeding tracks on pc0, and in a one-connection call
 * they may share a single track.
 */
#include "callmedia/callsession.h"

#include "callmedia/framesink.h"
#include "callmedia/headlessaudiodevice.h"
#include "callmedia/host.h"
#include "callmedia/protocol.h"
#include "callmedia/remoteoffer.h"
#include "callmedia/sdpobservers.h"

#include "absl/strings/match.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/audio_codecs/opus_audio_decoder_factory.h"
#include "api/create_peerconnection_factory.h"
#include "api/jsep.h"
#include "api/make_ref_counted.h"
#include "api/rtp_parameters.h"
#include "api/rtp_transceiver_interface.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "api/video_codecs/video_decoder_factory_template.h"
#include "api/video_codecs/video_decoder_factory_template_libvpx_vp8_adapter.h"
#include "api/video_codecs/video_encoder_factory_template.h"
#include "api/video_codecs/video_encoder_factory_template_libvpx_vp8_adapter.h"
#include "media/base/media_constants.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/logging.h"
#include "rtc_base/ssl_adapter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vorncall {

namespace {

// Owns the published session: start releases its unique_ptr into it and stop deletes what it takes
// out. The release store pairs with the acquire load in live(), so a thread that sees the pointer
// also sees the finished build. Callers of live() get no ownership; the pointer holds good only
// until stop.
std::atomic<CallSession*> session{nullptr};

// Two peers on one machine (the tests) need loopback candidates, which libwebrtc ignores by
// default. Never set in the product.
bool loopbackIce()
{
    const char* value = std::getenv("VORN_CALL_LOOPBACK_ICE");
    // Unset, empty and exactly "0" mean off. Any other value turns it on, even "false".
    return value && *value && std::strcmp(value, "0") != 0;
}

// Caps the count at two and passes smaller values through, so a request for 3 builds the same
// session as a request for 2 and start treats the two as equal.
int effectiveConnections(int peerConnections)
{
    return peerConnections >= 2 ? 2 : peerConnections;
}

webrtc::PeerConnectionInterface::RTCConfiguration configuration(const std::vector<std::string>& iceServers)
{
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    // The simulcast camera relies on this: AddTransceiver with its own send encodings exists only
    // under Unified Plan.
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    for (IceServerEntry& entry : parseIceServers(iceServers)) {
        webrtc::PeerConnectionInterface::IceServer server;
        server.urls = std::move(entry.urls);
        server.username = std::move(entry.username);
        server.password = std::move(entry.password);
        config.servers.push_back(std::move(server));
    }
    // Lets the connection gather candidates ahead of the first local description, which shortens
    // the wait when the call is set up.
    config.ice_candidate_pool_size = 10;
    // Audio and video share one transport, so each connection has a single path to establish.
    config.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
    return config;
}

}  // namespace

CallSession* CallSession::live()
{
    return session.load(std::memory_order_acquire);
}

// Also the clean-up path for a session whose build failed, when any later member may still be
// null.
CallSession::~CallSession()
{
    teardown();
}

// Gives null for an index other than 0 or 1 and for a connection that was not built. The
// signalling methods then return without doing anything.
webrtc::PeerConnectionInterface* CallSession::connection(int index) const
{
    if (index == 0)
        return pc0.get();
    if (index == 1)
        return pc1.get();
    return nullptr;
}

// With a call already running this either joins it or refuses. The servers must match in content
// and order, and the capped connection counts must be equal: asking for 3 joins a session started
// with 2, asking for 1 does not. Joining with video adds a camera if there is none yet; joining
// without video leaves an existing camera in place.
bool CallSession::start(std::vector<std::string> iceServers, bool video, int peerConnections)
{
    if (CallSession* running = live()) {
        if (running->startIceServers != iceServers
            || effectiveConnections(running->startConnections) != effectiveConnections(peerConnections)) {
            Host::error("Звонок уже идёт: завершите его, прежде чем начинать новый");
            return false;
        }
        // The mode comes from the connections that really exist, not from the requested count, so
        // the camera fits the running session.
        return video ? running->addCamera(running->pc1 ? 2 : 1) : true;
    }
    // The host always asks for one or two connections; without one there is nowhere to put the
    // microphone.
    if (peerConnections < 1) {
        Host::error("Не удалось запустить звонок");
        return false;
    }

    auto fresh = std::make_unique<CallSession>();
    // Kept in the form they were given, because a later start compares its own arguments with
    // them.
    fresh->startIceServers = iceServers;
    fresh->startVideo = video;
    fresh->startConnections = peerConnections;
    if (!fresh->build(iceServers, peerConnections))
        return false;  // the half-built session stops its threads as it goes
    // The uncapped count is fine as a mode: addCamera only asks whether it is below 2, so 3 also
    // selects the layered camera.
    if (video && !fresh->addCamera(peerConnections))
        return false;
    // Last step on purpose: until here live() returns null, and each earlier return destroys the
    // session through the unique_ptr.
    session.store(fresh.release(), std::memory_order_release);
    return true;
}

// Each step needs the ones before it: running threads, then the device, the factory, the
// connections and the microphone track. On failure it reports to the host and returns false,
// leaving what was made to the destructor.
bool CallSession::build(const std::vector<std::string>& iceServers, int peerConnections)
{
    static std::once_flag sslOnce;
    // Logging, OpenSSL and the exit handler belong to the process, not to a call, so a second call
    // skips this block.
    std::call_once(sslOnce, [] {
        // The host's console is not a media engine log: warnings and errors only.
        rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
        rtc::LogMessage::LogTimestamps(false);
        rtc::InitializeSSL();
        // A host that exits with a call running: closing a connection still uses OpenSSL, whose
        // own exit handler was registered before this one and so runs after it. (From inside a
        // shared library this is bound to the library, so it also runs at unload.)
        std::atexit([] { CallSession::stopAtUnload(); });
    });

    // Only the network thread waits on sockets, so it alone gets a socket server. All three must
    // be running before the blocking calls and the factory below use them.
    networkThread = rtc::Thread::CreateWithSocketServer();
    workerThread = rtc::Thread::Create();
    signalingThread = rtc::Thread::Create();
    networkThread->SetName("vorn-net", nullptr);
    workerThread->SetName("vorn-work", nullptr);
    signalingThread->SetName("vorn-sig", nullptr);
    if (!networkThread->Start() || !workerThread->Start() || !signalingThread->Start()) {
        Host::error("Не удалось запустить звонок");
        return false;
    }

    taskQueues = webrtc::CreateDefaultTaskQueueFactory();
    // The device is created and initialised on the thread where the engine will use it. The call
    // blocks, so audioDevice can be read here as soon as it returns.
    workerThread->BlockingCall([this] {
        // A module that cannot initialise is no sound device at all: the media engine would
        // only find out later, with no way to tell the host. PulseAudio (or PipeWire through
        // it) comes first; a machine with plain ALSA gets that.
        auto open = [this](webrtc::AudioDeviceModule::AudioLayer layer) {
            rtc::scoped_refptr<webrtc::AudioDeviceModule> module =
                webrtc::AudioDeviceModule::Create(layer, taskQueues.get());
            // A failed Create and a failed Init both come out as null, so the caller has one thing
            // to test before trying the next layer.
            return module && module->Init() == 0 ? module : nullptr;
        };
        if (HeadlessAudioDevice::wanted()) {
            // The sound the headless speaker plays reaches the program as "heard" events.
            HeadlessAudioDevice::heardReporter = [](long loud) { Host::event("heard", {std::to_string(loud)}); };
            audioDevice = HeadlessAudioDevice::create(taskQueues.get());
            // There is no fall back to real hardware from here: if the headless device fails,
            // audioDevice stays null and the build ends with the sound error.
            if (audioDevice && audioDevice->Init() != 0)
                audioDevice = nullptr;
            return;
        }
        audioDevice = open(webrtc::AudioDeviceModule::kPlatformDefaultAudio);
#if defined(WEBRTC_LINUX)
        if (!audioDevice)
            audioDevice = open(webrtc::AudioDeviceModule::kLinuxAlsaAudio);
#endif
    });
    if (!audioDevice) {
        Host::error("Не удалось открыть звук");
        return false;
    }

    webrtc::AudioProcessing::Config apmConfig;
    // Caps internal processing at 32 kHz where the library could go up to 48 kHz. That costs less
    // processor time, and the processed sound keeps nothing above 16 kHz.
    apmConfig.pipeline.maximum_internal_processing_rate = 32000;
    apmConfig.pipeline.multi_channel_render = true;
    apmConfig.pipeline.multi_channel_capture = true;
    rtc::scoped_refptr<webrtc::AudioProcessing> apm =
        webrtc::AudioProcessingBuilder().SetConfig(apmConfig).Create();

    // Opus and VP8 are the only coders supplied, so a call needs the other side to support them.
    // The null arguments leave the mixer, the frame processor and the field trials at the
    // library's defaults.
    factory = webrtc::CreatePeerConnectionFactory(
        networkThread.get(), workerThread.get(), signalingThread.get(), audioDevice,
        webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(),
        webrtc::CreateOpusAudioDecoderFactory(),
        std::make_unique<webrtc::VideoEncoderFactoryTemplate<webrtc::LibvpxVp8EncoderTemplateAdapter>>(),
        std::make_unique<webrtc::VideoDecoderFactoryTemplate<webrtc::LibvpxVp8DecoderTemplateAdapter>>(),
        nullptr, apm, nullptr, nullptr);
    if (!factory) {
        Host::error("Не удалось запустить звонок");
        return false;
    }
    // Remembers the payload number this engine itself uses for RED video. setRemote needs it to
    // check incoming offers.
    for (const webrtc::RtpCodecCapability& codec :
         factory->GetRtpReceiverCapabilities(cricket::MEDIA_TYPE_VIDEO).codecs) {
        if (absl::EqualsIgnoreCase(codec.name, cricket::kRedCodecName) && codec.preferred_payload_type)
            videoRedType = *codec.preferred_payload_type;
    }
    // Has to come before the connections are made, since the options apply only to those created
    // afterwards.
    if (loopbackIce()) {
        webrtc::PeerConnectionFactoryInterface::Options options;
        options.network_ignore_mask = 0;
        factory->SetOptions(options);
    }

    const webrtc::PeerConnectionInterface::RTCConfiguration config = configuration(iceServers);
    const int count = effectiveConnections(peerConnections);
    for (int i = 0; i < count; ++i) {
        auto observer = std::make_unique<PeerObserver>(i);
        // The connection keeps this bare pointer for its whole life. Moving the unique_ptr into
        // the member does not move the object, and teardown releases the observers only after the
        // connections are gone.
        webrtc::PeerConnectionDependencies dependencies(observer.get());
        (i == 0 ? observer0 : observer1) = std::move(observer);
        auto created = factory->CreatePeerConnectionOrError(config, std::move(dependencies));
        if (!created.ok()) {
            Host::failure("Не удалось создать соединение звонка", created.error().message());
            return false;
        }
        (i == 0 ? pc0 : pc1) = created.MoveValue();
    }

    cricket::AudioOptions audioOptions;
    audioOptions.echo_cancellation = true;
    audioOptions.auto_gain_control = true;
    audioOptions.noise_suppression = true;
    audioOptions.highpass_filter = true;
    rtc::scoped_refptr<webrtc::AudioSourceInterface> audioSource = factory->CreateAudioSource(audioOptions);
    audioTrack = factory->CreateAudioTrack("audio0", audioSource.get());
    // The microphone always goes on pc0. It shares "stream0" with the camera, which lets the
    // receiver keep voice and picture in step; the screen has a stream of its own.
    auto added = pc0->AddTrack(audioTrack, {"stream0"});
    if (!added.ok()) {
        Host::failure("Не удалось подключить микрофон к звонку", added.error().message());
        return false;
    }
    return true;
}

// The exchange reads and clears the pointer in one step, so if the host's stop and the exit
// handler both run, only one of them gets the session to delete. Without a session nothing
// happens.
void CallSession::stop()
{
    // Out of reach of the observers first: anything they run from now on finds no session.
    if (CallSession* running = session.exchange(nullptr, std::memory_order_acq_rel))
        delete running;
}

void CallSession::stopAtUnload()
{
    stop();
}

// Takes the session apart in reverse order of dependence and accepts one that is only partly
// built. Tracks, connections and the factory hand work to the engine's threads, so they must be
// released while those threads still run. A second call returns at once.
void CallSession::teardown()
{
    if (tornDown)
        return;
    tornDown = true;
    // The producers stop first, so no new pictures enter the sources while the connections close.
    if (screenCapture)
        screenCapture->stop();
    if (cameraFeed)
        cameraFeed->stop();
    if (pc0) {
        pc0->Close();
        pc0 = nullptr;
    }
    if (pc1) {
        pc1->Close();
        pc1 = nullptr;
    }
    // The track holds a bare pointer to its sink, so "local" must be detached before destroyAll
    // runs below.
    if (cameraTrack)
        cameraTrack->RemoveSink(FrameSink::sinkFor("local"));
    screenCapture.reset();
    cameraFeed.reset();
    screenSender = nullptr;
    screenTrack = nullptr;
    screenSource = nullptr;
    cameraSender = nullptr;
    cameraTrack = nullptr;
    cameraSource = nullptr;
    audioTrack = nullptr;
    factory = nullptr;
    // The device module was made on the worker thread and is unmade there.
    if (audioDevice && workerThread)
        workerThread->BlockingCall([this] { audioDevice = nullptr; });
    audioDevice = nullptr;
    // The signalling thread calls into the other two and therefore stops first. Stopping one of
    // the others earlier could leave it waiting for an answer.
    if (signalingThread)
        signalingThread->Stop();
    if (workerThread)
        workerThread->Stop();
    if (networkThread)
        networkThread->Stop();
    FrameSink::destroyAll();
    observer1.reset();
    observer0.reset();
}

// A disabled audio track stays on its sender and sends silence, so muting needs no new offer.
void CallSession::mute(bool muted)
{
    if (audioTrack)
        audioTrack->set_enabled(!muted);
}

// --- signalling ---

void CallSession::createDescription(int index, bool offer)
{
    webrtc::PeerConnectionInterface* pc = connection(index);
    if (!pc)
        return;
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    // pc0 of a two-connection session only sends; everything else asks for audio and video.
    const int receive = (index == 1 || !pc1) ? 1 : 0;
    // In an offer, 1 asks for that kind of media even when nothing of the kind is sent, so a
    // caller without a camera can still get the other side's picture. In a two-connection session
    // index 0 gets 0 and index 1 gets 1; with one connection index 0 gets 1.
    options.offer_to_receive_audio = receive;
    options.offer_to_receive_video = receive;
    // Reference counted because the result arrives later, after this method has returned; the
    // connection holds its own reference until then.
    auto observer = rtc::make_ref_counted<CreateSdpObserver>(index);
    if (offer)
        pc->CreateOffer(observer.get(), options);
    else
        pc->CreateAnswer(observer.get(), options);
}

// An unknown index or type is ignored silently, while a description that cannot be parsed is
// reported to the host. The outcome of applying it arrives later through SetRemoteObserver.
void CallSession::setRemote(int index, const std::string& type, const std::string& sdp)
{
    webrtc::PeerConnectionInterface* pc = connection(index);
    if (!pc)
        return;
    const absl::optional<webrtc::SdpType> sdpType = webrtc::SdpTypeFromString(type);
    if (!sdpType)
        return;
    webrtc::SdpParseError parseError;
    std::unique_ptr<webrtc::SessionDescriptionInterface> description =
        webrtc::CreateSessionDescription(*sdpType, sdp, &parseError);
    if (!description) {
        Host::failure("Описание звонка от собеседника не читается", parseError.description);
        return;
    }
    // Only offers need this: an answer picks from the payload numbers this side offered. It must
    // happen before the next call, which gives the description away.
    if (*sdpType == webrtc::SdpType::kOffer)
        dropUnreceivableRed(*description, videoRedType);
    pc->SetRemoteDescription(std::move(description), rtc::make_ref_counted<SetRemoteObserver>(index));
}

void CallSession::addIce(int index, const std::string& sdpMid, int sdpMLineIndex, const std::string& candidate)
{
    webrtc::PeerConnectionInterface* pc = connection(index);
    if (!pc)
        return;
    webrtc::SdpParseError parseError;
    std::unique_ptr<webrtc::IceCandidateInterface> parsed(
        webrtc::CreateIceCandidate(sdpMid, sdpMLineIndex, candidate, &parseError));
    // A candidate that cannot be parsed is dropped without an error; the connection can still come
    // up through the others.
    if (!parsed)
        return;
    // The outcome is not the host's business: a candidate before the remote description is
    // refused, and the host holds such candidates back itself.
    pc->AddIceCandidate(std::move(parsed), [](webrtc::RTCError) {});
}

// --- camera ---

bool CallSession::addCamera(int mode)
{
    if (cameraTrack)
        return true;
    rtc::scoped_refptr<CaptureSource> source = CaptureSource::create(signalingThread.get());
    rtc::scoped_refptr<webrtc::VideoTrackInterface> track = factory->CreateVideoTrack("video0", source.get());
    rtc::scoped_refptr<webrtc::RtpSenderInterface> sender;
    if (mode < 2) {
        auto added = pc0->AddTrack(track, {"stream0"});
        if (!added.ok()) {
            // Nothing of the camera is kept, so a later attempt really tries again instead of
            // reporting a camera that no connection carries.
            Host::failure("Не удалось подключить камеру к звонку", added.error().message());
            return false;
        }
        sender = added.MoveValue();
    } else {
        webrtc::RtpTransceiverInit init;
        init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
        init.stream_ids = {"stream0"};
        // Smallest first: a 1280x720 picture goes out as 320x180, 640x360 and 1280x720. videoLimit
        // addresses the layers by position, so a change of order or number has to be made there
        // too.
        const struct { const char* rid; double scale; } layers[] = {{"q", 4.0}, {"h", 2.0}, {"f", 1.0}};
        for (const auto& layer : layers) {
            webrtc::RtpEncodingParameters encoding;
            encoding.rid = layer.rid;
            encoding.scale_resolution_down_by = layer.scale;
            init.send_encodings.push_back(encoding);
        }
        auto added = pc0->AddTransceiver(track, init);
        if (!added.ok()) {
            Host::failure("Не удалось подключить камеру к звонку", added.error().message());
            return false;
        }
        sender = added.value()->sender();
    }
    cameraSource = source;
    cameraTrack = track;
    cameraSender = sender;
    // The preview hangs on the track, not on the camera, so it shows whatever enters the source,
    // including a shared screen.
    cameraTrack->AddOrUpdateSink(FrameSink::sinkFor("local"), rtc::VideoSinkWants());
    cameraFeed = std::make_unique<CameraFeed>(cameraSource);
    return true;
}

bool CallSession::shareUsesCameraSource() const
{
    // The null check on screenSource keeps two empty pointers from counting as a shared source.
    return screenCapture && screenSource && screenSource == cameraSource;
}

// Turning the camera off stops the device but keeps the track and its sender, so turning it on
// again needs no new negotiation. Returns false without a camera track or while the share occupies
// it, even for a request to turn off.
bool CallSession::camera(bool on, const std::string& deviceId, int width, int height, int fps)
{
    if (!cameraFeed)
        return false;
    // While the screen travels in the camera's own track, a camera would push a second stream
    // of pictures into the same source: the host stops the share first.
    if (shareUsesCameraSource())
        return false;
    if (on) {
        // Enabled before the device starts, so the first pictures are not blanked by a disabled
        // track.
        if (cameraTrack)
            cameraTrack->set_enabled(true);
        return cameraFeed->start(deviceId, width, height, fps);
    }
    cameraFeed->stop();
    if (cameraTrack)
        cameraTrack->set_enabled(false);
    return true;
}

// Fits the camera to a target height and a bitrate. Heights that need no shrinking give d = 1, and
// a maxKbps of 0 or less leaves the bitrates as they are.
void CallSession::videoLimit(int sourceHeight, int targetHeight, int maxKbps)
{
    if (!cameraSender)
        return;
    // Read afresh on each call: SetParameters accepts only a set that came from the latest
    // GetParameters, with the same number of encodings.
    webrtc::RtpParameters parameters = cameraSender->GetParameters();
    const double d = (sourceHeight > targetHeight && targetHeight > 0)
                         ? double(sourceHeight) / double(targetHeight)
                         : 1.0;
    // Three encodings mean the layered camera. From 1080 to 720, d is 1.5 and the scales become 6,
    // 3 and 1.5, giving heights of 180, 360 and 720. With maxKbps 1000 the layers get 150, 400 and
    // 1000 kbit/s, so the limit is that of the top layer, not of the sum.
    if (parameters.encodings.size() == 3) {
        const double scales[] = {4.0 * d, 2.0 * d, d};
        for (int i = 0; i < 3; ++i)
            parameters.encodings[i].scale_resolution_down_by = scales[i];
        if (maxKbps > 0) {
            const double t = double(maxKbps) * 1000.0;
            parameters.encodings[0].max_bitrate_bps = int(t * 0.15);
            parameters.encodings[1].max_bitrate_bps = int(t * 0.4);
            parameters.encodings[2].max_bitrate_bps = int(t);
        }
    } else {
        for (webrtc::RtpEncodingParameters& encoding : parameters.encodings) {
            if (maxKbps > 0)
                encoding.max_bitrate_bps = maxKbps * 1000;
            if (d > 1.0)
                encoding.scale_resolution_down_by = d;
        }
    }
    cameraSender->SetParameters(parameters);
}

// --- screen ---

bool CallSession::screen(bool on, int fps, int maxKbps)
{
    if (!pc0)
        return false;
    const ScreenCaptureThread::Choice choice = ScreenCaptureThread::chosen();
    if (!on) {
        // The capture ends before its track goes. A camera that gave way to the share is not
        // restarted here; it comes back with the next camera() call.
        if (screenCapture) {
            screenCapture->stop();
            screenCapture.reset();
        }
        if (screenSender) {
            pc0->RemoveTrackOrError(screenSender);
            screenSender = nullptr;
            screenTrack = nullptr;
        }
        screenSource = nullptr;
        return true;
    }
    // Already sharing: the same capture is started again with the current choice and rate. The
    // track stays, so the other side needs no new offer.
    if (screenCapture) {
        screenCapture->start(fps, choice.window, choice.id);
        return true;
    }
    if (!pc1 && cameraSource) {
        // One-to-one with a camera: the screen goes out in the camera's own track, and the
        // "local" preview shows the share.
        if (cameraFeed)
            cameraFeed->stop();
        if (cameraTrack)
            cameraTrack->set_enabled(true);
        screenSource = cameraSource;
    } else {
        rtc::scoped_refptr<CaptureSource> source = CaptureSource::create(signalingThread.get());
        rtc::scoped_refptr<webrtc::VideoTrackInterface> track = factory->CreateVideoTrack("screen0", source.get());
        // Tells the encoder to favour sharp detail over smooth motion, since a screen is mostly
        // text.
        track->set_content_hint(webrtc::VideoTrackInterface::ContentHint::kText);
        auto added = pc0->AddTrack(track, {"stream1"});
        if (!added.ok()) {
            Host::failure("Не удалось подключить показ экрана к звонку", added.error().message());
            return false;
        }
        screenSource = source;
        screenTrack = track;
        screenSender = added.MoveValue();
        webrtc::RtpParameters parameters = screenSender->GetParameters();
        for (webrtc::RtpEncodingParameters& encoding : parameters.encodings) {
            if (fps > 0)
                encoding.max_framerate = fps;
            if (maxKbps > 0)
                encoding.max_bitrate_bps = maxKbps * 1000;
        }
        // When bandwidth runs short, frames are dropped before resolution, so text stays readable.
        parameters.degradation_preference = webrtc::DegradationPreference::MAINTAIN_RESOLUTION;
        screenSender->SetParameters(parameters);
    }
    // Created only once the source has a track to travel in. After a failed AddTrack screenCapture
    // is still null, so the next attempt takes the full path again.
    screenCapture = std::make_unique<ScreenCaptureThread>(screenSource);
    screenCapture->start(fps, choice.window, choice.id);
    return true;
}

// --- audio devices ---

std::string CallSession::audioDeviceList()
{
    std::string text;
    if (!audioDevice)
        return text;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> module = audioDevice;
    workerThread->BlockingCall([&] {
        char name[webrtc::kAdmMaxDeviceNameSize];
        char guid[webrtc::kAdmMaxGuidSize];
        for (int i = 0; i < module->RecordingDevices(); ++i) {
            // Cleared each time so that no text from the previous device can show up under this
            // one. A device whose name cannot be read is left out, but the others keep their
            // numbers: the list may go 0, 2.
            name[0] = guid[0] = '\0';
            if (module->RecordingDeviceName(uint16_t(i), name, guid) == 0)
                appendListLine(text, "mic", std::to_string(i), name);
        }
        for (int i = 0; i < module->PlayoutDevices(); ++i) {
            name[0] = guid[0] = '\0';
            if (module->PlayoutDeviceName(uint16_t(i), name, guid) == 0)
                appendListLine(text, "speaker", std::to_string(i), name);
        }
    });
    return text;
}

// For each side 0 and up is a device index, -1 is the system default, and anything lower leaves
// that side alone: (-2, 3) moves only the speaker.
void CallSession::switchAudioDevices(int microphone, int speaker)
{
    if (!audioDevice)
        return;
    rtc::scoped_refptr<webrtc::AudioDeviceModule> module = audioDevice;
    // "The system's default communication device": on Linux the sound systems list their
    // default as device 0, and the Windows-only device kinds are refused there.
    auto selectIndex = [](int wanted) -> uint16_t { return uint16_t(wanted >= 0 ? wanted : 0); };
    workerThread->BlockingCall([&] {
        if (microphone >= -1) {
            // A running device cannot be swapped, so it is stopped, changed, initialised and
            // started again. One that was idle stays idle and only has its selection changed.
            const bool wasRecording = module->Recording();
            if (wasRecording)
                module->StopRecording();
#if defined(WEBRTC_WIN)
            // The else is compiled only on Windows, so elsewhere the call after the #endif runs
            // unconditionally and selectIndex turns -1 into 0.
            if (microphone < 0)
                module->SetRecordingDevice(webrtc::AudioDeviceModule::kDefaultCommunicationDevice);
            else
#endif
                module->SetRecordingDevice(selectIndex(microphone));
            if (wasRecording && module->InitRecording() == 0)
                module->StartRecording();
        }
        // Handled apart from the microphone, so changing one side does not interrupt the other.
        if (speaker >= -1) {
            const bool wasPlaying = module->Playing();
            if (wasPlaying)
                module->StopPlayout();
#if defined(WEBRTC_WIN)
            if (speaker < 0)
                module->SetPlayoutDevice(webrtc::AudioDeviceModule::kDefaultCommunicationDevice);
            else
#endif
                module->SetPlayoutDevice(selectIndex(speaker));
            if (wasPlaying && module->InitPlayout() == 0)
                module->StartPlayout();
        }
    });
}

}  // namespace vorncall
