#pragma once

// Which media addresses the program fetches. Addresses come from messages that other people
// wrote, so only the network forms a real media link can have are let through: https anywhere,
// plain http to this machine (the development service), and local files that this program wrote
// itself (a recording, a pasted picture). A message can never make us read an arbitrary file.

#include <QString>
#include <QUrl>

// True for https with a host, http to a loopback host, and file URLs of trusted local files.
bool isFetchableMedia(const QUrl &url);
bool isFetchableMedia(const QString &url);
// True when the host is "localhost" or a loopback address (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString &host);

// A file the program itself made, or the user picked for a view; its file URL may then be played
// or shown. Each trust is undone by one forget: a file stays trusted while anyone still holds it.
void trustLocalMedia(const QString &path);
void forgetLocalMedia(const QString &path);
