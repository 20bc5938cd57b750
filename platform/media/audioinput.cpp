// The microphone behind AudioInputBackend, and the device lists: QAudioSource and QMediaDevices.

#include "platform/media/backends.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace {

QAudioFormat::SampleFormat qtSample(AudioFormat::Sample sample)
{
    switch (sample) {
    case AudioFormat::UInt8: return QAudioFormat::UInt8;
    case AudioFormat::Int16: return QAudioFormat::Int16;
    case AudioFormat::Int32: return QAudioFormat::Int32;
    case AudioFormat::Float: return QAudioFormat::Float;
    case AudioFormat::Unknown: break;
    }
    // Reached for Unknown and for values outside the enum; the resulting QAudioFormat is then not
    // valid.
    return QAudioFormat::Unknown;
}

AudioFormat::Sample ourSample(QAudioFormat::SampleFormat sample)
{
    switch (sample) {
    case QAudioFormat::UInt8: return AudioFormat::UInt8;
    case QAudioFormat::Int16: return AudioFormat::Int16;
    case QAudioFormat::Int32: return AudioFormat::Int32;
    case QAudioFormat::Float: return AudioFormat::Float;
    default: break;
    }
    return AudioFormat::Unknown;
}

QAudioFormat qtFormat(const AudioFormat &format)
{
    QAudioFormat result;
    result.setSampleRate(format.sampleRate);
    result.setChannelCount(format.channels);
    result.setSampleFormat(qtSample(format.sample));
    return result;
}

AudioFormat ourFormat(const QAudioFormat &format)
{
    // Qt calls a format valid only with a positive rate, a positive channel count and a known
    // sample type. So 48000 Hz stereo of unknown type comes back as a default AudioFormat, not
    // half filled.
    if (!format.isValid())
        return {};
    return {format.sampleRate(), format.channelCount(), ourSample(format.sampleFormat())};
}

QList<MediaDevice> devices(const QList<QAudioDevice> &list)
{
    QList<MediaDevice> result;
    for (const QAudioDevice &device : list)
        result.append({device.id(), device.description(), device.isDefault()});
    return result;
}

// Asks for the current list at each call, so a microphone unplugged since the caller listed it is
// no longer found.
QAudioDevice inputById(const QByteArray &id)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &device : inputs) {
        if (device.id() == id)
            return device;
    }
    // A null device: it supports no format and its preferred format is invalid, so
    // formatSupported() gives false and preferredFormat() a default AudioFormat.
    return {};
}

class Input : public AudioInputBackend
{
public:
    Input(AudioInputListener *listener, const QAudioDevice &device, const QAudioFormat &format)
        : source(device, format)
    {
        // The listener is held as a bare pointer and must outlive this object or at least its
        // connection, which ends with source.
        QObject::connect(&source, &QAudioSource::stateChanged, &source, [listener] { listener->onInputState(); });
    }

    ~Input() override
    {
        // Disconnected first because stop() can change the state, and the listener would then be
        // called from inside this destructor.
        source.disconnect();
        source.stop();
    }

    // The returned device belongs to source: callers must not delete it, nor use it once this
    // object is gone.
    QIODevice *start() override { return source.start(); }
    void suspend() override { source.suspend(); }
    void resume() override { source.resume(); }
    void stop() override { source.stop(); }
    // The number is a QAudio::State value passed on unmapped, as error() passes on QAudio::Error.
    int state() const override { return source.state(); }
    int error() const override { return source.error(); }
    AudioFormat format() const override { return ourFormat(source.format()); }

private:
    QAudioSource source;
};

} // namespace

// Nothing here keeps the new object, so the caller has to delete it. Recording begins only with
// start().
AudioInputBackend *makeAudioInput(AudioInputListener *listener, const QByteArray &device, const AudioFormat &format)
{
    return new Input(listener, inputById(device), qtFormat(format));
}

QList<MediaDevice> audioInputs()
{
    return devices(QMediaDevices::audioInputs());
}

QList<MediaDevice> audioOutputs()
{
    return devices(QMediaDevices::audioOutputs());
}

bool formatSupported(const QByteArray &device, const AudioFormat &format)
{
    return inputById(device).isFormatSupported(qtFormat(format));
}

AudioFormat preferredFormat(const QByteArray &device)
{
    return ourFormat(inputById(device).preferredFormat());
}
