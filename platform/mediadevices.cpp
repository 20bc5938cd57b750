/*
 * Answers questions about sound devices by asking the media module's table afresh each time, with
 * empty results when the module cannot be opened.
 */
#include "platform/mediadevices.h"

#include "platform/mediamodule.h"

namespace MediaDevices {

QList<MediaDevice> audioInputs()
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    return media ? media->audioInputs() : QList<MediaDevice>();
}

QList<MediaDevice> audioOutputs()
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    return media ? media->audioOutputs() : QList<MediaDevice>();
}

MediaDevice defaultAudioInput()
{
    const QList<MediaDevice> inputs = audioInputs();
    for (const MediaDevice &device : inputs) {
        if (device.isDefault)
            return device;
    }
    // On an empty list value(0) yields a default MediaDevice, whose isNull is true.
    return inputs.value(0);
}

AudioFormat formatFor(const MediaDevice &device, const AudioFormat &wanted)
{
    const MediaEntry *media = MediaModule::entry(nullptr);
    // The empty format has no rate, channels or sample type, so its isValid is false.
    if (!media)
        return {};
    return media->formatSupported(device.id, wanted) ? wanted : media->preferredFormat(device.id);
}

QString unavailable()
{
    QString why;
    // Only a failed opening writes to the string.
    MediaModule::entry(&why);
    return why;
}

} // namespace MediaDevices
