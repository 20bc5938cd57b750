#pragma once

// The microphone, with the states and errors of Qt's audio source: start hands out the device the
// PCM bytes arrive on. The work is done in the media module; callers check MediaDevices first.

#include "platform/mediabackend.h"

#include <QObject>

class QIODevice;

class AudioInput : public QObject, private AudioInputListener
{
    Q_OBJECT
public:
    enum State { ActiveState, SuspendedState, StoppedState, IdleState };
    enum Error { NoError, OpenError, IOError, UnderrunError, FatalError };

    AudioInput(const MediaDevice &device, const AudioFormat &format, QObject *parent = nullptr);
    ~AudioInput() override;

    // Null when the input cannot be opened; error() then says why.
    QIODevice *start();
    void suspend();
    void resume();
    void stop();
    State state() const;
    Error error() const;
    AudioFormat format() const;

Q_SIGNALS:
    void stateChanged();

private:
    void onInputState() override;

    std::unique_ptr<AudioInputBackend> backend;
};
