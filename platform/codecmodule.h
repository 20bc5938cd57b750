#pragma once

// Opens the codec module (libvorncodecs, next to the program) the first time a video is copied
// or a voice message recorded, and keeps it for the rest of the run. Safe to call from any thread.

#include <QString>

struct CodecEntry;

namespace CodecModule {

// The module's table, or null with a short Russian reason in *error when it cannot be opened.
const CodecEntry *entry(QString *error);

} // namespace CodecModule
