#include "services/voicerecorder.h"

#include "services/mediapolicy.h"
#include "services/privatetemp.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

namespace {

const QString micPrefix = QStringLiteral("Микрофон недоступен: ");

} // namespace

VoiceRecorder *VoiceRecorder::instance()
{
    static VoiceRecorder recorder;
    return &recorder;
}

VoiceRecorder::VoiceRecorder()
{
    session = new QMediaCaptureSession(this);
    input = new QAudioInput(this);
    recorder = new QMediaRecorder(this);
    session->setAudioInput(input);
    session->setRecorder(recorder);

    QMediaFormat format;
    format.setFileFormat(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder->setMediaFormat(format);
    recorder->setAudioSampleRate(48000);
    recorder->setAudioChannelCount(1);
    recorder->setQuality(QMediaRecorder::HighQuality);

    connect(recorder, &QMediaRecorder::durationChanged, this, &VoiceRecorder::tick);
    connect(recorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error, const QString &text) {
                recording = false;
                if (!done) {
                    // Nobody will ask for this file any more: it goes once the recorder lets go.
                    orphan = path;
                    if (recorder->recorderState() == QMediaRecorder::StoppedState)
                        onStopped();
                }
                emit failed(micPrefix + text);
            });
    connect(recorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::StoppedState)
                    onStopped();
            });
}

VoiceRecorder::~VoiceRecorder() = default;

bool VoiceRecorder::start()
{
    if (recording)
        return true;
    if (QMediaDevices::audioInputs().isEmpty()) {
        emit failed(micPrefix + QStringLiteral("устройство записи не найдено"));
        return false;
    }
    // The recorder names MPEG-4 output ".mp4" whatever we ask for; the file is renamed to ".m4a"
    // when it is handed over.
    path = privateTempFile(QStringLiteral("vorn-voice-"), QStringLiteral(".mp4"));
    if (path.isEmpty()) {
        emit failed(micPrefix + QStringLiteral("не удалось создать файл"));
        return false;
    }
    orphan.clear();
    input->setDevice(QMediaDevices::defaultAudioInput());
    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    recorder->record();
    recording = recorder->error() == QMediaRecorder::NoError;
    if (!recording) {
        orphan = path;
        if (recorder->recorderState() == QMediaRecorder::StoppedState)
            onStopped();
    }
    elapsedBefore = 0;
    clock.start();
    emit tick();
    return recording;
}

void VoiceRecorder::pause()
{
    if (!recording || recorder->recorderState() == QMediaRecorder::PausedState)
        return;
    recorder->pause();
    if (clock.isValid())
        elapsedBefore += clock.elapsed();
    clock.invalidate();
}

void VoiceRecorder::resume()
{
    if (!recording || recorder->recorderState() != QMediaRecorder::PausedState)
        return;
    recorder->record();
    clock.start();
}

bool VoiceRecorder::isPaused() const
{
    return recorder->recorderState() == QMediaRecorder::PausedState;
}

qint64 VoiceRecorder::elapsed() const
{
    return elapsedBefore + (clock.isValid() ? clock.elapsed() : 0);
}

void VoiceRecorder::stop(std::function<void(QString)> receiver)
{
    if (!recording) {
        if (receiver)
            receiver(QString());
        return;
    }
    recording = false;
    keep = recorder->duration() >= minimumMs;
    done = std::move(receiver);
    if (!done)
        done = [](QString) {};
    if (recorder->recorderState() == QMediaRecorder::StoppedState)
        onStopped();
    else
        recorder->stop();
}

void VoiceRecorder::cancel()
{
    if (!recording)
        return;
    recording = false;
    keep = false;
    done = [](QString) {};
    if (recorder->recorderState() == QMediaRecorder::StoppedState)
        onStopped();
    else
        recorder->stop();
}

void VoiceRecorder::removeFile(const QString &file)
{
    if (file.isEmpty())
        return;
    forgetLocalMedia(file);
    QFile::remove(file);
}

void VoiceRecorder::onStopped()
{
    QString actual = recorder->actualLocation().toLocalFile();
    if (actual.isEmpty())
        actual = path;
    if (!done) {
        if (!orphan.isEmpty()) {
            removeFile(orphan);
            if (actual != orphan)
                removeFile(actual);
            orphan.clear();
        }
        return;
    }
    const auto receiver = std::move(done);
    done = nullptr;
    // The placeholder we reserved is not the file when the backend chose another name.
    if (actual != path)
        removeFile(path);
    const QFileInfo info(actual);
    if (keep && info.exists() && info.size() > 0) {
        QString delivered = actual;
        const QString m4a = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".m4a");
        if (QFile::rename(actual, m4a))
            delivered = m4a;
        trustLocalMedia(delivered);
        receiver(delivered);
        return;
    }
    removeFile(actual);
    receiver(QString());
}
