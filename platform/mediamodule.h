#pragma once

// Opens the media module (libvornmedia, next to the program) the first time something plays,
// records, rings or touches the program's sound level, and keeps it for the rest of the run.
// GUI thread.

#include <QString>

struct MediaEntry;

namespace MediaModule {

// The module's table, or null with a short Russian reason in *error when it cannot be opened.
const MediaEntry *entry(QString *error);

} // namespace MediaModule
