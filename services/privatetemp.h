#pragma once

// Short-lived files (voice recordings, fetched speech) live in one folder per process that only
// this user can enter, under names nobody can guess, so another local user can neither read
// them nor plant a file under the name we are about to write.

#include <QString>

// The process's private temporary folder (mode 0700), created on first use and removed with
// everything in it when the process ends. Empty when it cannot be created.
QString privateTempDir();
// A new, unique, empty file in that folder, named prefix + random part + suffix; returns its
// path, or an empty string when it cannot be created.
QString privateTempFile(const QString &prefix, const QString &suffix);
