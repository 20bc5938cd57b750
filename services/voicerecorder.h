#pragma once

// Records voice messages from the default microphone into an MPEG-4 audio file (AAC, 48 kHz,
// mono) in the process's private temporary folder. The chat pane starts, pauses, resumes, and
// then either stops (receiving the file to upload) or cancels (the file is removed).

#include "platform/aacencoder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class AudioInput;
class QIODevice;
class Timer;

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
    void pull();
    void onSourceState();
    void finishStop();
    void abandon();
    void closeSource();
    void removeFile(const QString &file);
    void answer(std::function<void(QString)> receiver, const QString &result);

    // Captured at 48 kHz mono when the device can, else in its own format; the encoder converts.
    AudioInput *source = nullptr;
    QIODevice *stream = nullptr;
    AacEncoder encoder;
    QString path;
    bool keep = false;
    bool paused = false;
    QElapsedTimer clock;
    qint64 elapsedBefore = 0;
    // While stopping: input frames still wanted (the stop time's worth), -1 otherwise.
    qint64 wantFrames = -1;
    // While stopping: the source may still hold audio from before the stop; give it this long.
    Timer *drainDeadline = nullptr;
    std::function<void(QString)> done;
};
