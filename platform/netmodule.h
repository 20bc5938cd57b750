#pragma once

// Opens the network module (libvornnet, next to the program) the first time a request or a socket
// is made, or ahead of that beside the first paint, and keeps it for the rest of the run. Any
// thread: the first caller opens it, the others wait for it.

#include <QString>

struct NetEntry;

namespace NetModule {

// The module's table, or null with a short Russian reason in *error when it cannot be opened.
const NetEntry *entry(QString *error);

} // namespace NetModule
