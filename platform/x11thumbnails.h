#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSize>

#include <memory>

// Pictures of the desktop's screens and windows for the share picker, from the X server.
//
// Every request runs on a connection of its own with an X error handler in place, so a window
// that vanishes while it is being read costs its picture, never the process.
namespace x11thumbnails {

// The geometry (in device pixels) of the RandR monitor whose name atom is id; with RandR absent
// and id 0, the whole screen. A null rectangle when there is no such monitor or no X server.
QRect monitorGeometry(qint64 id);

// Window pictures taken on threads of their own, each scaled to fit within a size. The caller
// polls: a picture comes in when ready, and a window still being read when the caller gives up
// simply has none (its thread finishes alone and its result is dropped).
class Job
{
public:
    // Pictures that came in since the last call, by window; a null image when the window could
    // not be read.
    QHash<qint64, QImage> take();
    // Windows not yet answered.
    int outstanding() const;

private:
    friend std::shared_ptr<Job> capture(const QList<qint64> &, QSize);
    mutable QMutex mutex;
    QHash<qint64, QImage> ready;
    int waiting = 0;
};

// Starts reading the windows (at most 48 are read; the rest stay without picture).
std::shared_ptr<Job> capture(const QList<qint64> &windows, QSize fitWithin);

// One window's picture, on the calling thread (what each job thread runs).
QImage captureWindow(qint64 window, QSize fitWithin);

} // namespace x11thumbnails
