/*
 * Hands each call to a backend made by the media module, with this object as its listener for
 * state changes. If the module cannot be opened the backend stays null: start() gives null,
 * state() StoppedState and error() FatalError.
 */
#include "platform/audioinput.h"

#include "platform/mediamodule.h"

AudioInput::AudioInput(const MediaDevice &device, const AudioFormat &format, QObject *parent) : QObject(parent)
{
    if (const MediaEntry *media = MediaModule::entry(nullptr))
        backend.reset(media->audioInput(this, device.id, format));
}

AudioInput::~AudioInput() = default;

QIODevice *AudioInput::start()
{
    return backend ? backend->start() : nullptr;
}

void AudioInput::suspend()
{
    if (backend)
        backend->suspend();
}

void AudioInput::resume()
{
    if (backend)
        backend->resume();
}

void AudioInput::stop()
{
    if (backend)
        backend->stop();
}

AudioInput::State AudioInput::state() const
{
    // The backend's value is converted by number, so its numbering must match the order of State.
    return backend ? State(backend->state()) : StoppedState;
}

AudioInput::Error AudioInput::error() const
{
    return backend ? Error(backend->error()) : FatalError;
}

AudioFormat AudioInput::format() const
{
    return backend ? backend->format() : AudioFormat();
}

void AudioInput::onInputState()
{
    emit stateChanged();
}
