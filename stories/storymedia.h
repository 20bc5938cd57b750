#pragma once

// Local pictures and videos of stories: decoding with the picture's own orientation applied, the
// media address policy of stories, and the clean copies that publishing uploads.

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;

namespace story {

// The picture of a local file, turned upright by its EXIF orientation and scaled down so that its
// longer side is at most maxSide (0: no limit). Null when it does not decode.
QImage readPicture(const QString &path, int maxSide = 2560);

// The address the viewer may load for a story's media: a service path becomes the service's
// address; a local file only when it was picked in the composer (preview); anything the media
// policy refuses gives an empty string.
QString playableUrl(const QString &media, bool preview);

// A copy of the picked file for upload, in the private temporary folder under a neutral name,
// without metadata (GPS, camera, names): photos are decoded upright and encoded again, videos
// copied stream by stream into a container that holds them all (its suffix names it). Empty when
// the copy cannot be made; *error then says why, in a few Russian words. Blocking, and safe on a
// worker thread.
// cancel (may be null) stops a video's copy as soon as it is set; the copy is then not made.
QString cleanCopy(const QString &path, bool isVideo, QString *error = nullptr, const std::atomic_bool *cancel = nullptr);

// What stops the copies of one owner (a composer sets it when it closes). Every one handed out
// is also set when the application is about to quit, so quitting never waits for a long copy.
using CopyCancel = std::shared_ptr<std::atomic_bool>;
CopyCancel copyCancel();
// Sets every cancel handed out that still lives (what quitting does).
void cancelAllCopies();

// Where clean copies are made: one worker thread of its own, so a long video neither waits for
// nor holds up the shared pool (Qt scales pictures for painting there). Lives as long as the
// application; ask for it on the GUI thread.
QThreadPool *copyWorker();

} // namespace story
