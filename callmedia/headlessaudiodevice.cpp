/*
 * Wraps libwebrtc's test audio module, which supplies noise as the microphone and passes playback
 * to a renderer that counts and drops it. The wrapper itself answers how many devices there are,
 * what they are called and whether one can be chosen; the other overrides go straight to the inner
 * module. create() builds both layers. The count of loud samples leaves through the static
 * heardReporter, which all instances share.
 */
#include "callmedia/headlessaudiodevice.h"

#include "api/make_ref_counted.h"
#include "modules/audio_device/include/test_audio_device.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vorncall {

namespace {

// Given to both the capturer and the renderer; in mono it makes 480 samples for each 10 ms chunk.
constexpr int kRate = 48000;
// Not ASCII, so the name takes more bytes than letters, and copyName() limits bytes.
const char* const kMicrophone = "Тестовый микрофон";
const char* const kSpeaker = "Тестовый динамик";

// The speaker: discards what it plays, and once a second tells the reporter, when one is set, how
// many of the samples played were above silence, so that long runs can see that sound still flows.
class CountingRenderer : public webrtc::TestAudioDeviceModule::Renderer {
public:
    int SamplingFrequency() const override { return kRate; }
    // The loud count is therefore one per sample in time, at most 48000 a second.
    int NumChannels() const override { return 1; }
    bool Render(rtc::ArrayView<const int16_t> data) override
    {
        // The limits are exclusive: 64 and -64 still pass as silence, 65 and -65 count as loud.
        for (int16_t sample : data)
            if (sample > 64 || sample < -64)
                ++loud;
        // 100 chunks of 10 ms make the second. Both counters restart even without a reporter, so
        // one set later never receives a total gathered over a longer time.
        if (++chunks == 100) { // 10 ms each
            if (HeadlessAudioDevice::heardReporter)
                HeadlessAudioDevice::heardReporter(loud);
            chunks = 0;
            loud = 0;
        }
        // True asks the test module to keep delivering; false would end the playback.
        return true;
    }

private:
    // Plain members, since only Render() touches them.
    int chunks = 0;
    long loud = 0;
};

// Answers for both the speaker and the microphone. An index other than 0 returns -1 and leaves the
// caller's buffers untouched.
int32_t copyName(uint16_t index, const char* name, const char* guid, char* nameOut, char* guidOut)
{
    if (index != 0)
        return -1;
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
    std::strncpy(nameOut, name, webrtc::kAdmMaxDeviceNameSize - 1);
    nameOut[webrtc::kAdmMaxDeviceNameSize - 1] = '\0';
    // The guid buffer may be null and is then skipped; the name buffer must be there.
    if (guidOut) {
        std::strncpy(guidOut, guid, webrtc::kAdmMaxGuidSize - 1);
        guidOut[webrtc::kAdmMaxGuidSize - 1] = '\0';
    }
    return 0;
}

}  // namespace

// Null means no reports. It is a plain pointer read during playback, so set it before playout
// starts.
void (*HeadlessAudioDevice::heardReporter)(long loudSamples) = nullptr;

bool HeadlessAudioDevice::wanted()
{
    // The same rule as for the headless camera, but with its own variable, so either can be used
    // without the other.
    const char* value = std::getenv("VORN_CALL_HEADLESS_AUDIO");
    return value && *value && std::strcmp(value, "0") != 0;
}

rtc::scoped_refptr<webrtc::AudioDeviceModule> HeadlessAudioDevice::create(webrtc::TaskQueueFactory* queues)
{
    // 8000 is the highest amplitude of the noise pulses, far above the 64 that the renderer takes
    // for silence.
    auto inner = webrtc::TestAudioDeviceModule::Create(
        queues, webrtc::TestAudioDeviceModule::CreatePulsedNoiseCapturer(8000, kRate),
        std::make_unique<CountingRenderer>());
    // Checked here because the forwarding methods use inner without a test.
    if (!inner)
        return nullptr;
    return rtc::make_ref_counted<HeadlessAudioDevice>(inner);
}

// Parameter and member share a name: the initializer moves the parameter into the member, and
// inside the body the name would mean the emptied parameter.
HeadlessAudioDevice::HeadlessAudioDevice(rtc::scoped_refptr<webrtc::AudioDeviceModule> inner)
    : inner(std::move(inner))
{
}

// Must agree with copyName() and the two index setters, which accept index 0 and nothing else.
int16_t HeadlessAudioDevice::PlayoutDevices() { return 1; }
int16_t HeadlessAudioDevice::RecordingDevices() { return 1; }

int32_t HeadlessAudioDevice::PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                               char guid[webrtc::kAdmMaxGuidSize])
{
    return copyName(index, kSpeaker, "headless-speaker", name, guid);
}

int32_t HeadlessAudioDevice::RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                                 char guid[webrtc::kAdmMaxGuidSize])
{
    return copyName(index, kMicrophone, "headless-microphone", name, guid);
}

// The choice is checked but neither stored nor passed to the inner module, so switching to device
// 0 leaves running audio alone.
int32_t HeadlessAudioDevice::SetPlayoutDevice(uint16_t index) { return index == 0 ? 0 : -1; }
// Any Windows default role is accepted, since there is only one device it could mean.
int32_t HeadlessAudioDevice::SetPlayoutDevice(WindowsDeviceType) { return 0; }
int32_t HeadlessAudioDevice::SetRecordingDevice(uint16_t index) { return index == 0 ? 0 : -1; }
int32_t HeadlessAudioDevice::SetRecordingDevice(WindowsDeviceType) { return 0; }

// Everything else is the test module's own behaviour.
int32_t HeadlessAudioDevice::ActiveAudioLayer(AudioLayer* audioLayer) const { return inner->ActiveAudioLayer(audioLayer); }
// The inner module gets the transport directly, so samples flow between the two without passing
// through this wrapper.
int32_t HeadlessAudioDevice::RegisterAudioCallback(webrtc::AudioTransport* audioCallback) { return inner->RegisterAudioCallback(audioCallback); }
// Result codes are handed back unchanged, here and in the forwards below.
int32_t HeadlessAudioDevice::Init() { return inner->Init(); }
int32_t HeadlessAudioDevice::Terminate() { return inner->Terminate(); }
bool HeadlessAudioDevice::Initialized() const { return inner->Initialized(); }
int32_t HeadlessAudioDevice::PlayoutIsAvailable(bool* available) { return inner->PlayoutIsAvailable(available); }
int32_t HeadlessAudioDevice::InitPlayout() { return inner->InitPlayout(); }
bool HeadlessAudioDevice::PlayoutIsInitialized() const { return inner->PlayoutIsInitialized(); }
int32_t HeadlessAudioDevice::RecordingIsAvailable(bool* available) { return inner->RecordingIsAvailable(available); }
int32_t HeadlessAudioDevice::InitRecording() { return inner->InitRecording(); }
bool HeadlessAudioDevice::RecordingIsInitialized() const { return inner->RecordingIsInitialized(); }
// Render() is called only while playing, so the reporter is silent before this and after
// StopPlayout().
int32_t HeadlessAudioDevice::StartPlayout() { return inner->StartPlayout(); }
int32_t HeadlessAudioDevice::StopPlayout() { return inner->StopPlayout(); }
bool HeadlessAudioDevice::Playing() const { return inner->Playing(); }
// Starts the noise; recording and playout are switched separately.
int32_t HeadlessAudioDevice::StartRecording() { return inner->StartRecording(); }
int32_t HeadlessAudioDevice::StopRecording() { return inner->StopRecording(); }
bool HeadlessAudioDevice::Recording() const { return inner->Recording(); }
int32_t HeadlessAudioDevice::InitSpeaker() { return inner->InitSpeaker(); }
bool HeadlessAudioDevice::SpeakerIsInitialized() const { return inner->SpeakerIsInitialized(); }
int32_t HeadlessAudioDevice::InitMicrophone() { return inner->InitMicrophone(); }
bool HeadlessAudioDevice::MicrophoneIsInitialized() const { return inner->MicrophoneIsInitialized(); }
int32_t HeadlessAudioDevice::SpeakerVolumeIsAvailable(bool* available) { return inner->SpeakerVolumeIsAvailable(available); }
// Volume isn't kept here: setters and getters both go to the inner module, so what is read back is
// its answer.
int32_t HeadlessAudioDevice::SetSpeakerVolume(uint32_t volume) { return inner->SetSpeakerVolume(volume); }
int32_t HeadlessAudioDevice::SpeakerVolume(uint32_t* volume) const { return inner->SpeakerVolume(volume); }
int32_t HeadlessAudioDevice::MaxSpeakerVolume(uint32_t* maxVolume) const { return inner->MaxSpeakerVolume(maxVolume); }
int32_t HeadlessAudioDevice::MinSpeakerVolume(uint32_t* minVolume) const { return inner->MinSpeakerVolume(minVolume); }
int32_t HeadlessAudioDevice::MicrophoneVolumeIsAvailable(bool* available) { return inner->MicrophoneVolumeIsAvailable(available); }
int32_t HeadlessAudioDevice::SetMicrophoneVolume(uint32_t volume) { return inner->SetMicrophoneVolume(volume); }
int32_t HeadlessAudioDevice::MicrophoneVolume(uint32_t* volume) const { return inner->MicrophoneVolume(volume); }
int32_t HeadlessAudioDevice::MaxMicrophoneVolume(uint32_t* maxVolume) const { return inner->MaxMicrophoneVolume(maxVolume); }
int32_t HeadlessAudioDevice::MinMicrophoneVolume(uint32_t* minVolume) const { return inner->MinMicrophoneVolume(minVolume); }
int32_t HeadlessAudioDevice::SpeakerMuteIsAvailable(bool* available) { return inner->SpeakerMuteIsAvailable(available); }
// CountingRenderer doesn't look at this setting; it counts whatever samples it is given.
int32_t HeadlessAudioDevice::SetSpeakerMute(bool enable) { return inner->SetSpeakerMute(enable); }
int32_t HeadlessAudioDevice::SpeakerMute(bool* enabled) const { return inner->SpeakerMute(enabled); }
int32_t HeadlessAudioDevice::MicrophoneMuteIsAvailable(bool* available) { return inner->MicrophoneMuteIsAvailable(available); }
int32_t HeadlessAudioDevice::SetMicrophoneMute(bool enable) { return inner->SetMicrophoneMute(enable); }
int32_t HeadlessAudioDevice::MicrophoneMute(bool* enabled) const { return inner->MicrophoneMute(enabled); }
int32_t HeadlessAudioDevice::StereoPlayoutIsAvailable(bool* available) const { return inner->StereoPlayoutIsAvailable(available); }
// Doesn't alter the renderer, whose NumChannels() stays 1.
int32_t HeadlessAudioDevice::SetStereoPlayout(bool enable) { return inner->SetStereoPlayout(enable); }
int32_t HeadlessAudioDevice::StereoPlayout(bool* enabled) const { return inner->StereoPlayout(enabled); }
int32_t HeadlessAudioDevice::StereoRecordingIsAvailable(bool* available) const { return inner->StereoRecordingIsAvailable(available); }
int32_t HeadlessAudioDevice::SetStereoRecording(bool enable) { return inner->SetStereoRecording(enable); }
int32_t HeadlessAudioDevice::StereoRecording(bool* enabled) const { return inner->StereoRecording(enabled); }
int32_t HeadlessAudioDevice::PlayoutDelay(uint16_t* delayMS) const { return inner->PlayoutDelay(delayMS); }
// libwebrtc asks these three before it decides between the device's own audio processing and its
// software version.
bool HeadlessAudioDevice::BuiltInAECIsAvailable() const { return inner->BuiltInAECIsAvailable(); }
bool HeadlessAudioDevice::BuiltInAGCIsAvailable() const { return inner->BuiltInAGCIsAvailable(); }
bool HeadlessAudioDevice::BuiltInNSIsAvailable() const { return inner->BuiltInNSIsAvailable(); }
int32_t HeadlessAudioDevice::EnableBuiltInAEC(bool enable) { return inner->EnableBuiltInAEC(enable); }
int32_t HeadlessAudioDevice::EnableBuiltInAGC(bool enable) { return inner->EnableBuiltInAGC(enable); }
int32_t HeadlessAudioDevice::EnableBuiltInNS(bool enable) { return inner->EnableBuiltInNS(enable); }

}  // namespace vorncall
