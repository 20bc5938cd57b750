#pragma once

// The module's makers of the backends behind the entry table (Qt Multimedia).

#include "platform/mediabackend.h"

MediaPlayerBackend *makePlayer(MediaPlayerListener *listener, int outputs);
AudioInputBackend *makeAudioInput(AudioInputListener *listener, const QByteArray &device, const AudioFormat &format);
SoundEffectBackend *makeSoundEffect();
QList<MediaDevice> audioInputs();
QList<MediaDevice> audioOutputs();
bool formatSupported(const QByteArray &device, const AudioFormat &format);
AudioFormat preferredFormat(const QByteArray &device);
