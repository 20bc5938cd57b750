#pragma once

// The program's own sound level through PulseAudio (what appvolume.h promises). GUI thread only.
namespace pulsevolume {

bool available();
float level();
bool muted();
void setLevel(float level);
void setMuted(bool muted);

} // namespace pulsevolume
