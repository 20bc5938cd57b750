#pragma once

// The volume and mute state of this program's own sound, as a desktop's volume mixer shows it
// per application: every playback stream of this process (call audio, ring tones, media) on every
// output. Here these are the PulseAudio sink inputs whose "application.process.id" is our pid;
// a level or mute set once is also given to streams opened later. GUI thread only.
namespace appvolume {

// Whether the sound server can be reached, so the program's sound can be controlled.
bool available();
// The level (0.0 to 1.0) of the first of our streams, else the last one set; 1.0 when neither.
float level();
// True when one of our streams is muted (or, with none open, when mute was set last).
bool muted();
// Clamped to 0.0 … 1.0.
void setLevel(float level);
void setMuted(bool muted);

} // namespace appvolume
