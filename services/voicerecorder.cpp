#include "services/voicerecorder.h"

#include "core/clock.h"
#include "core/serviceregistry.h"
#include "platform/audioinput.h"
#include "platform/mediadevices.h"
#include "services/mediapolicy.h"
#include "services/privatetemp.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QPointer>

namespace {

const QString micPrefix = QStringLiteral("Микрофон недоступен: ");

// Audio that is still on its way when the user presses stop: some sources hand it over in large
// blocks (seconds), so the stop waits for it this long at most.
constexpr int drainLimitMs = 2500;
// Close enough to the stop time: at most one device period short.
constexpr qint64 drainSlackMs = 60;

QString sourceError(AudioInput::Error error)
{
    switch (error) {
    case AudioInput::OpenError: return QStringLiteral("устройство записи не открывается");
    case AudioInput::IOError: return QStringLiteral("ошибка чтения с устройства записи");
    case AudioInput::UnderrunError: return QStringLiteral("поток записи прервался");
    case AudioInput::FatalError: return QStringLiteral("звуковая система недоступна");
    case AudioInput::NoError: break;
    }
    return QStringLiteral("неизвестная ошибка");
}

bool encoderSample(AudioFormat::Sample format, AacEncoder::Sample *sample)
{
    switch (format) {
    case AudioFormat::UInt8: *sample = AacEncoder::Sample::UInt8; return true;
    case AudioFormat::Int16: *sample = AacEncoder::Sample::Int16; return true;
    case AudioFormat::Int32: *sample = AacEncoder::Sample::Int32; return true;
    case AudioFormat::Float: *sample = AacEncoder::Sample::Float; return true;
    default: return false;
    }
}

} // namespace

VoiceRecorder *VoiceRecorder::instance()
{
    static QPointer<VoiceRecorder> recorder;
    if (!recorder)
        recorder = ServiceRegistry::adopt(new VoiceRecorder);
    return recorder;
}

VoiceRecorder::VoiceRecorder()
{
    drainDeadline = new Timer(this);
    drainDeadline->setSingleShot(true);
    connect(drainDeadline, &Timer::timeout, this, &VoiceRecorder::finishStop);
}

VoiceRecorder::~VoiceRecorder()
{
    const bool unfinished = recording || done;
    closeSource();
    encoder.abort();
    if (unfinished)
        removeFile(path);
}

bool VoiceRecorder::start()
{
    if (recording)
        return true;
    // A previous recording still collecting its last audio ends with what it has.
    if (done)
        finishStop();

    if (const QString why = MediaDevices::unavailable(); !why.isEmpty()) {
        emit failed(micPrefix + why);
        return false;
    }
    const MediaDevice device = MediaDevices::defaultAudioInput();
    if (device.isNull()) {
        emit failed(micPrefix + QStringLiteral("устройство записи не найдено"));
        return false;
    }
    const AudioFormat format = MediaDevices::formatFor(device, {AacEncoder::outputRate, AacEncoder::outputChannels, AudioFormat::Int16});
    AacEncoder::Sample sample;
    if (!format.isValid() || !encoderSample(format.sample, &sample)) {
        emit failed(micPrefix + QStringLiteral("неподдерживаемый формат звука"));
        return false;
    }

    path = privateTempFile(QStringLiteral("vorn-voice-"), QStringLiteral(".m4a"));
    if (path.isEmpty()) {
        emit failed(micPrefix + QStringLiteral("не удалось создать файл"));
        return false;
    }
    if (!encoder.open(path, format.sampleRate, format.channels, sample)) {
        removeFile(path);
        emit failed(micPrefix + encoder.errorString());
        return false;
    }

    source = new AudioInput(device, format, this);
    connect(source, &AudioInput::stateChanged, this, &VoiceRecorder::onSourceState);
    stream = source->start();
    if (!stream || source->error() != AudioInput::NoError) {
        const QString why = sourceError(source->error() != AudioInput::NoError ? source->error() : AudioInput::OpenError);
        closeSource();
        encoder.abort();
        removeFile(path);
        emit failed(micPrefix + why);
        return false;
    }
    connect(stream, &QIODevice::readyRead, this, &VoiceRecorder::pull);

    recording = true;
    paused = false;
    keep = false;
    wantFrames = -1;
    elapsedBefore = 0;
    clock.start();
    emit tick();
    return true;
}

void VoiceRecorder::pause()
{
    if (!recording || paused)
        return;
    pull();
    source->suspend();
    paused = true;
    if (clock.isValid())
        elapsedBefore += clock.elapsed();
    clock.invalidate();
}

void VoiceRecorder::resume()
{
    if (!recording || !paused)
        return;
    source->resume();
    paused = false;
    clock.start();
}

bool VoiceRecorder::isPaused() const
{
    return recording && paused;
}

qint64 VoiceRecorder::elapsed() const
{
    return elapsedBefore + (clock.isValid() ? clock.elapsed() : 0);
}

void VoiceRecorder::pull()
{
    if (!stream || !encoder.isOpen())
        return;
    QByteArray data = stream->readAll();
    if (data.isEmpty())
        return;
    if (wantFrames >= 0) {
        // Stopping: what arrives beyond the moment of the stop is not part of the message.
        const qint64 room = (wantFrames - encoder.framesWritten()) * encoder.inputFrameBytes();
        data.truncate(qMax<qint64>(0, room));
    }
    if (!encoder.write(data.constData(), data.size())) {
        // Whether the user had already pressed stop or not, the message is lost and says why.
        const QString why = encoder.errorString();
        if (done)
            finishStop();
        else
            abandon();
        emit failed(micPrefix + why);
        return;
    }
    if (recording)
        emit tick();
    else if (done && wantFrames >= 0
             && encoder.framesWritten() * 1000 >= (wantFrames * 1000 - drainSlackMs * source->format().sampleRate))
        finishStop();
}

void VoiceRecorder::onSourceState()
{
    if (!source || source->state() != AudioInput::StoppedState || source->error() == AudioInput::NoError)
        return;
    const QString why = sourceError(source->error());
    if (done) {
        // Stopping already: deliver what was recorded before the device went away, and still
        // say that it did.
        finishStop();
    } else if (recording) {
        abandon();
    } else {
        return;
    }
    emit failed(micPrefix + why);
}

void VoiceRecorder::stop(std::function<void(QString)> receiver)
{
    if (!recording) {
        if (receiver)
            receiver(QString());
        return;
    }
    recording = false;
    keep = true;
    done = receiver ? std::move(receiver) : [](QString) {};
    if (clock.isValid())
        elapsedBefore += clock.elapsed();
    clock.invalidate();
    const int rate = source->format().sampleRate;
    wantFrames = elapsedBefore * rate / 1000;
    pull();
    if (!done)
        return; // pull finished the stop already
    if (paused || encoder.framesWritten() * 1000 >= wantFrames * 1000 - drainSlackMs * rate) {
        finishStop();
        return;
    }
    drainDeadline->start(drainLimitMs);
}

void VoiceRecorder::cancel()
{
    if (!recording)
        return;
    recording = false;
    keep = false;
    done = [](QString) {};
    finishStop();
}

void VoiceRecorder::finishStop()
{
    drainDeadline->stop();
    if (!done)
        return;
    auto receiver = std::move(done);
    done = nullptr;
    if (keep && source && source->error() == AudioInput::NoError)
        pull();
    closeSource();
    paused = false;
    wantFrames = -1;
    // Recorded audio, not wall time, decides whether the message is long enough.
    const bool enough = keep && encoder.durationMs() >= minimumMs;
    bool delivered = false;
    QString unfinished;
    if (enough && encoder.isOpen()) {
        // The file is completed only now (its index goes at the end): a full disk shows here.
        if (encoder.finish()) {
            const QFileInfo info(path);
            delivered = info.exists() && info.size() > 0;
        } else {
            unfinished = encoder.errorString();
        }
    } else {
        // Too short, cancelled, or the encoder already gave up (that was reported then).
        encoder.abort();
    }
    keep = false;
    if (delivered) {
        trustLocalMedia(path);
        answer(std::move(receiver), path);
    } else {
        removeFile(path);
        answer(std::move(receiver), QString());
    }
    if (!unfinished.isEmpty())
        emit failed(micPrefix + unfinished);
}

void VoiceRecorder::abandon()
{
    recording = false;
    paused = false;
    wantFrames = -1;
    closeSource();
    encoder.abort();
    removeFile(path);
}

void VoiceRecorder::closeSource()
{
    if (!source)
        return;
    AudioInput *old = source;
    source = nullptr;
    stream = nullptr;
    old->disconnect(this);
    old->stop();
    old->deleteLater();
}

void VoiceRecorder::removeFile(const QString &file)
{
    if (file.isEmpty())
        return;
    forgetLocalMedia(file);
    QFile::remove(file);
}

void VoiceRecorder::answer(std::function<void(QString)> receiver, const QString &result)
{
    // The receiver hears from a finished recording on a later turn of the event loop, never from
    // inside stop.
    QMetaObject::invokeMethod(
        this, [receiver = std::move(receiver), result] { receiver(result); }, Qt::QueuedConnection);
}
