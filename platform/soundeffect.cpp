/*
 * Passes playback calls on to a backend obtained once, in the constructor; each forwarding method
 * checks for null because the media module may give none.
 */
#include "platform/soundeffect.h"

#include "platform/mediamodule.h"

SoundEffect::SoundEffect(QObject *parent) : QObject(parent)
{
    if (const MediaEntry *media = MediaModule::entry(nullptr))
        backend.reset(media->soundEffect());
}

SoundEffect::~SoundEffect() = default;

void SoundEffect::setSource(const QUrl &source)
{
    // Kept here too, so source() answers even without a backend.
    url = source;
    if (backend)
        backend->setSource(source);
}

void SoundEffect::setLoopCount(int loops)
{
    if (backend)
        backend->setLoopCount(loops);
}

void SoundEffect::setVolume(float volume)
{
    if (backend)
        backend->setVolume(volume);
}

void SoundEffect::play()
{
    if (backend)
        backend->play();
}

void SoundEffect::stop()
{
    if (backend)
        backend->stop();
}
