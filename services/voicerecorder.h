#pragma once

// Records voice messages from the default microphone into an MPEG-4 audio file (AAC, 48 kHz,
// mono) in the process's private temporary folder. The chat pane starts, pauses, resumes, and
// then either stops (receiving the file to upload) or cancels (the file is removed).

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QAudioInput;
class QMediaCaptureSession;
class QMediaRecorder;

class VoiceRecorder : public QObject
{
    Q_OBJECT
public:
    static VoiceRecorder *instance();
    ~VoiceRecorder() override;

    static constexpr qint64 minimumMs = 800;

    // Begins a new recording; true when it runs.
    bool start();
    void pause();
    void resume();
    bool isPaused() const;
    // Recorded milliseconds so far, paused time excluded.
    qint64 elapsed() const;
    // Ends the recording and hands over the file path, or an empty string when there is
    // nothing to deliver (too short, failed, nothing recording). done runs exactly once.
    void stop(std::function<void(QString)> done);
    // Ends the recording and removes its file.
    void cancel();

    // Read by the chat pane: a recording is under way (also while paused).
    bool recording = false;

Q_SIGNALS:
    void tick();
    void failed(const QString &why);

private:
    VoiceRecorder();
    void onStopped();
    void removeFile(const QString &file);

    QMediaCaptureSession *session = nullptr;
    QAudioInput *input = nullptr;
    QMediaRecorder *recorder = nullptr;
    QString path;
    bool keep = false;
    QElapsedTimer clock;
    qint64 elapsedBefore = 0;
    std::function<void(QString)> done;
    // Files of recordings that ended without being handed over; removed once the recorder has
    // let go of them.
    QString orphan;
};
