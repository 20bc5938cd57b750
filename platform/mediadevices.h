#pragma once

// The sound devices, as the media module sees them. Asking opens the module; without it there
// are no devices, and unavailable says why.

#include "platform/mediabackend.h"

namespace MediaDevices {

QList<MediaDevice> audioInputs();
QList<MediaDevice> audioOutputs();
// The system's default microphone, else the first one; null when there is none.
MediaDevice defaultAudioInput();
// The format itself when the device takes it, else the device's own.
AudioFormat formatFor(const MediaDevice &device, const AudioFormat &wanted);
// Empty when the module is there, else the Russian reason nothing plays or records.
QString unavailable();

} // namespace MediaDevices
