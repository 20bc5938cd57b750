// An audio device that needs no hardware yet really moves samples: a noise "microphone" and a
// speaker that discards what it plays, both paced in real time. It lists one microphone and one
// speaker so that device lists and switching behave as with real hardware. Used where no sound
// system exists (continuous integration), selected by VORN_CALL_HEADLESS_AUDIO=1.
#ifndef VORNCALL_HEADLESSAUDIODEVICE_H
#define VORNCALL_HEADLESSAUDIODEVICE_H

#include "api/task_queue/task_queue_factory.h"
#include "modules/audio_device/include/audio_device.h"

namespace vorncall {

// A wrapper that holds the real test module and changes only the device list and device choice. A
// pure virtual method of the base left out here stops the class from being created, but one with a
// default body would quietly use that default instead of asking the inner module, so compare the
// two lists when libwebrtc changes.
class HeadlessAudioDevice : public webrtc::AudioDeviceModule {
public:
    // Returns null when the test module can't be made. The factory is passed on as a raw pointer
    // and isn't owned here, so it should outlive the device.
    static rtc::scoped_refptr<webrtc::AudioDeviceModule> create(webrtc::TaskQueueFactory* queues);
    // Only reads the environment; create() doesn't consult it, so the caller has to ask first.
    static bool wanted();
    // Told once a second, on the audio thread, how many samples the speaker played above silence.
    static void (*heardReporter)(long loudSamples);

    // Takes over the reference without testing it for null; create() does that test beforehand.
    explicit HeadlessAudioDevice(rtc::scoped_refptr<webrtc::AudioDeviceModule> inner);

    int32_t ActiveAudioLayer(AudioLayer* audioLayer) const override;
    // The callback both receives the noise and supplies the sound to play.
    int32_t RegisterAudioCallback(webrtc::AudioTransport* audioCallback) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override;
    // Valid indices run from 0 to one less than the count, which leaves 0 as the only one.
    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    // The array sizes in the signature aren't enforced, because the parameters are really
    // pointers. The caller must supply at least that many bytes, or null for guid.
    int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override;
    int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                                char guid[webrtc::kAdmMaxGuidSize]) override;
    // Index 0 gives 0 and index 1 gives -1. The overload below takes an enum and succeeds for
    // every value.
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetPlayoutDevice(WindowsDeviceType device) override;
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t SetRecordingDevice(WindowsDeviceType device) override;
    int32_t PlayoutIsAvailable(bool* available) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override;
    int32_t RecordingIsAvailable(bool* available) override;
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override;
    // Playback has to be running for heardReporter to be called.
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override;
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override;
    int32_t InitSpeaker() override;
    bool SpeakerIsInitialized() const override;
    int32_t InitMicrophone() override;
    bool MicrophoneIsInitialized() const override;
    int32_t SpeakerVolumeIsAvailable(bool* available) override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t SpeakerVolume(uint32_t* volume) const override;
    int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
    int32_t MinSpeakerVolume(uint32_t* minVolume) const override;
    int32_t MicrophoneVolumeIsAvailable(bool* available) override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MicrophoneVolume(uint32_t* volume) const override;
    int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
    int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;
    int32_t SpeakerMuteIsAvailable(bool* available) override;
    int32_t SetSpeakerMute(bool enable) override;
    int32_t SpeakerMute(bool* enabled) const override;
    int32_t MicrophoneMuteIsAvailable(bool* available) override;
    int32_t SetMicrophoneMute(bool enable) override;
    int32_t MicrophoneMute(bool* enabled) const override;
    int32_t StereoPlayoutIsAvailable(bool* available) const override;
    int32_t SetStereoPlayout(bool enable) override;
    int32_t StereoPlayout(bool* enabled) const override;
    int32_t StereoRecordingIsAvailable(bool* available) const override;
    int32_t SetStereoRecording(bool enable) override;
    int32_t StereoRecording(bool* enabled) const override;
    int32_t PlayoutDelay(uint16_t* delayMS) const override;
    bool BuiltInAECIsAvailable() const override;
    bool BuiltInAGCIsAvailable() const override;
    bool BuiltInNSIsAvailable() const override;
    int32_t EnableBuiltInAEC(bool enable) override;
    int32_t EnableBuiltInAGC(bool enable) override;
    int32_t EnableBuiltInNS(bool enable) override;

private:
    // Set in the constructor and not replaced afterwards; the counted reference keeps the test
    // module alive as long as this wrapper.
    rtc::scoped_refptr<webrtc::AudioDeviceModule> inner;
};

}  // namespace vorncall

#endif
