#include "platform/appvolume.h"

#include "platform/mediabackend.h"
#include "platform/mediamodule.h"

// The sound server is reached through the media module, opened here on first use: a start that
// never shows a volume control maps none of PulseAudio's libraries.
namespace appvolume {

bool available()
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    return media && media->volumeAvailable();
}

float level()
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    return media ? media->volumeLevel() : 1.0f;
}

bool muted()
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    return media && media->volumeMuted();
}

void setLevel(float value)
{
    if (const MediaEntry *media = MediaModule::entry(nullptr))
        media->setVolumeLevel(value);
}

void setMuted(bool value)
{
    if (const MediaEntry *media = MediaModule::entry(nullptr))
        media->setVolumeMuted(value);
}

} // namespace appvolume
