#pragma once

// Media files of the stand-in service: pictures, voice, audio and video under "/media/…" (and
// the demo chats' "/uploads/demo/…"), answered with 200, 206/416 for byte ranges, 404 for
// unknown files, and any status a test asks for. Tests put the fixtures they generate:
//
//     dev::Media &media = dev::Media::of(server);
//     media.putFile("/media/clip.mp4", "/tmp/…/clip.mp4", "video/mp4");
//     media.put("/media/broken.png", "not a picture", "image/png");
//     media.failWith("/media/flaky.png", 500, 3);          // three 500s, then the file
//
// "/media/status/<code>/<anything>" always answers with that status (demo of broken links).
// Reads of files count per path (hits), so tests can see how often a client asked.

#include "devserver/devserver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace dev {

struct MediaFile
{
    QByteArray bytes;     // in memory, or
    QString filePath;     // read from disk when sent
    QByteArray contentType;
};

class Media
{
public:
    static Media &of(Server &server);

    void put(const QString &path, const QByteArray &bytes, const QByteArray &contentType);
    void putFile(const QString &path, const QString &filePath, const QByteArray &contentType = {});
    void remove(const QString &path) { files.remove(path); }
    // The next count requests of path get status (and an error body) instead of the file.
    void failWith(const QString &path, int status, int count = -1);
    int hits(const QString &path) const { return hitCount.value(path); }

    // The answer for a media path (exposed so other modules can serve a file the same way).
    Response answer(const QString &path);

    QHash<QString, MediaFile> files;
    QHash<QString, QPair<int, int>> failures; // path -> (status, remaining; -1 = always)
    QHash<QString, int> hitCount;
};

// Small demo pictures drawn in code (no fonts needed): a warm gradient "sunset", a grid of
// coloured dots, a sticker-like round face, a gift box.
QByteArray demoPng(const QString &kind, int size, quint32 seed = 0);
// A short PCM WAV tone with a speech-like envelope.
QByteArray demoWav(int milliseconds, int frequency = 220);

} // namespace dev
