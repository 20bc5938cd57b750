#pragma once

// Opens one of the program's own modules (a library next to the program that keeps a heavy
// framework out of the start) and reads its table. Never unloaded: what the module makes lives in
// its code until the program ends.

#include <QString>

namespace ownmodule {

struct Names
{
    const char *file;  // "libvornmedia.so"
    const char *entry; // the exported function that returns the table
    const char *what;  // the module in the user's words, after "модуль": "звука и видео"
    const char *topic; // the topic of the log lines: "Звук и видео"
};

struct Opened
{
    const void *table = nullptr;
    // Why it could not be opened, in Russian, for the user.
    QString error;
};

// Only from the program's own folder: a module found anywhere else is not ours to run. complete,
// when given, tells whether the table has everything this build calls.
Opened open(const Names &names, bool (*complete)(const void *table) = nullptr);

} // namespace ownmodule
