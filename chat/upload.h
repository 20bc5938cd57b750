#pragma once

// Uploads of the chat pane: one attachment to "/api/files/upload", a voice recording to
// "/api/files/upload-voice". The file is streamed from disk, never read into memory whole; an
// expired token is refreshed once and the upload repeated; any answer other than 2xx with a
// "url" counts as a failure.

#include <QString>

#include <functional>

class QObject;

namespace upload {

struct Result
{
    QString url;          // empty: the upload failed
    QString originalName; // the service's name for the file, else the local one
    bool isImage = false; // the service took it for a picture and it was not sent as a file
    bool cancelled = false; // the account it was for ended first: nothing is to be done with it
    bool opened = true;     // false: the file could not be read, nothing was sent and no retry can help
};

// The file name as it may stand in a part header: quotes, backslashes and every control
// character (a Linux name may hold CR and LF) become "_".
QString partFileName(const QString &name);

// Both go out for the account signed in when they are asked for, with its token, and complete as
// cancelled when that account ends first. done runs exactly once (at once when the file cannot be
// opened), unless context is gone first.
void file(QObject *context, const QString &localPath, bool asFile, std::function<void(const Result &)> done);
// done's url is the stored recording's address, or empty on failure.
void voice(QObject *context, const QString &localPath, std::function<void(const Result &)> done);

} // namespace upload
