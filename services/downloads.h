#pragma once

// Saving a message attachment to the user's disk: the download folder, a name that is safe on
// every system and overwrites nothing, the transfer streamed into the file, and at the end the
// folder opened, or "Файл не скачался" through the store's problem signal.

#include "core/model.h"

#include <QSet>
#include <QString>

// The setting "downloadDir", else the system's Downloads folder followed by "/ВорнАрдис".
QString downloadDir();
// An empty path goes back to the default.
void setDownloadDir(const QString &path);
// Starts saving the attachment and returns at once.
void downloadFile(const Attachment &attachment);
// The extension of the URL (else of the name) is one of the video extensions.
bool isVideoFile(const QString &url, const QString &name);
// The lower-case extension of the last path segment, the query left out.
QString fileExtension(const QString &address);
// A name that other users chose, made safe to create in a folder: folder parts, control
// characters, the characters Windows refuses, trailing dots and spaces and reserved device
// names are taken out. Never empty.
QString safeFileName(const QString &name);
// The first path in folder for name that is not taken, on disk or in taken: "name", then
// "base (2).suffix", …
QString freeFilePath(const QString &folder, const QString &name, const QSet<QString> &taken = {});
