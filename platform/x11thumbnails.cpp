#include "platform/x11thumbnails.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutexLocker>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace x11thumbnails {

namespace {

// The composite and RandR client libraries are opened when the share picker first asks (their
// headers only are built in), so that no start maps them; either may be missing, and then its
// calls are null and the pictures come without it.
struct Extensions
{
    decltype(&::XCompositeQueryExtension) compositeQuery = nullptr;
    decltype(&::XCompositeNameWindowPixmap) compositePixmap = nullptr;
    decltype(&::XRRQueryExtension) randrQuery = nullptr;
    decltype(&::XRRGetMonitors) randrMonitors = nullptr;
    decltype(&::XRRFreeMonitors) randrFree = nullptr;
    bool composite() const { return compositeQuery && compositePixmap; }
    bool randr() const { return randrQuery && randrMonitors && randrFree; }
};

template<class Call>
void resolve(QLibrary &library, const char *name, Call &call)
{
    call = reinterpret_cast<Call>(library.resolve(name));
}

const Extensions &extensions()
{
    static const Extensions loaded = [] {
        Extensions e;
        QLibrary composite(QStringLiteral("Xcomposite"), 1); // never unloaded
        if (composite.load()) {
            resolve(composite, "XCompositeQueryExtension", e.compositeQuery);
            resolve(composite, "XCompositeNameWindowPixmap", e.compositePixmap);
        }
        QLibrary randr(QStringLiteral("Xrandr"), 2);
        if (randr.load()) {
            resolve(randr, "XRRQueryExtension", e.randrQuery);
            resolve(randr, "XRRGetMonitors", e.randrMonitors);
            resolve(randr, "XRRFreeMonitors", e.randrFree);
        }
        return e;
    }();
    return loaded;
}

std::mutex displaysMutex;
// Our own connections, and those of them on which the server reported an error.
std::set<Display *> ourDisplays;
std::set<Display *> failedDisplays;
XErrorHandler previousHandler = nullptr;

int onXError(Display *display, XErrorEvent *event)
{
    {
        std::lock_guard lock(displaysMutex);
        if (ourDisplays.count(display)) {
            failedDisplays.insert(display);
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

// One connection of our own, under our error handler, closed with its scope.
class Connection
{
public:
    Connection()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            XInitThreads();
            previousHandler = XSetErrorHandler(&onXError);
        });
        display = XOpenDisplay(nullptr);
        if (display) {
            std::lock_guard lock(displaysMutex);
            ourDisplays.insert(display);
        }
    }
    ~Connection()
    {
        if (!display)
            return;
        XSync(display, False);
        {
            std::lock_guard lock(displaysMutex);
            ourDisplays.erase(display);
            failedDisplays.erase(display);
        }
        XCloseDisplay(display);
    }
    // Whether the server reported an error for anything asked so far (a round trip).
    bool failed()
    {
        XSync(display, False);
        std::lock_guard lock(displaysMutex);
        const bool f = failedDisplays.count(display) > 0;
        failedDisplays.erase(display);
        return f;
    }
    Display *display = nullptr;
};

QImage fromXImage(XImage *image, int width, int height)
{
    if (!image)
        return {};
    QImage out;
    if (image->bits_per_pixel == 32 && image->depth >= 24)
        out = QImage(reinterpret_cast<const uchar *>(image->data), width, height, image->bytes_per_line,
                     QImage::Format_RGB32)
                  .copy();
    XDestroyImage(image);
    return out;
}

} // namespace

QRect monitorGeometry(qint64 id)
{
    Connection c;
    if (!c.display)
        return {};
    const Window root = DefaultRootWindow(c.display);
    int event = 0, error = 0;
    QRect found;
    const Extensions &x = extensions();
    if (x.randr() && x.randrQuery(c.display, &event, &error)) {
        int count = 0;
        XRRMonitorInfo *monitors = x.randrMonitors(c.display, root, True, &count);
        for (int i = 0; monitors && i < count; ++i)
            if (qint64(monitors[i].name) == id)
                found = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        if (monitors)
            x.randrFree(monitors);
        if (!found.isNull() || count > 0)
            return found;
    }
    if (id == 0) {
        const int screen = DefaultScreen(c.display);
        found = QRect(0, 0, DisplayWidth(c.display, screen), DisplayHeight(c.display, screen));
    }
    return found;
}

QImage captureWindow(qint64 id, QSize fitWithin)
{
    Connection c;
    if (!c.display || id <= 0)
        return {};
    const Window window = Window(id);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(c.display, window, &attributes) || c.failed())
        return {};
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0)
        return {};
    const int width = attributes.width;
    const int height = attributes.height;
    QImage picture;
    // With a compositor the window's own pixmap holds its whole content, covered or not.
    int event = 0, error = 0;
    const Extensions &x = extensions();
    if (x.composite() && x.compositeQuery(c.display, &event, &error)) {
        const Pixmap pixmap = x.compositePixmap(c.display, window);
        if (!c.failed()) {
            XImage *image = XGetImage(c.display, pixmap, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
            if (!c.failed())
                picture = fromXImage(image, width, height);
            else if (image)
                XDestroyImage(image);
        }
        XFreePixmap(c.display, pixmap);
        c.failed();
    }
    if (picture.isNull()) {
        XImage *image = XGetImage(c.display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!c.failed())
            picture = fromXImage(image, width, height);
        else if (image)
            XDestroyImage(image);
    }
    if (!picture.isNull() && fitWithin.isValid())
        picture = picture.scaled(fitWithin, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QHash<qint64, QImage> Job::take()
{
    QMutexLocker lock(&mutex);
    QHash<qint64, QImage> out;
    out.swap(ready);
    return out;
}

int Job::outstanding() const
{
    QMutexLocker lock(&mutex);
    return waiting;
}

namespace {

// The capture threads still running. The program's end waits a moment for them: a thread still
// inside Xlib or Qt's image scaling while the process tears down its statics can crash it.
struct Running
{
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

Running &running()
{
    static auto *r = new Running; // never destroyed: a last thread may still be leaving it
    return *r;
}

void waitForCaptures()
{
    Running &r = running();
    std::unique_lock lock(r.mutex);
    r.done.wait_for(lock, std::chrono::seconds(2), [&r] { return r.count == 0; });
}

} // namespace

std::shared_ptr<Job> capture(const QList<qint64> &windows, QSize fitWithin)
{
    static std::once_flag atExit;
    std::call_once(atExit, [] { qAddPostRoutine(waitForCaptures); });
    auto job = std::make_shared<Job>();
    const QList<qint64> some = windows.mid(0, 48);
    job->waiting = int(some.size());
    for (qint64 id : some) {
        {
            std::lock_guard lock(running().mutex);
            ++running().count;
        }
        // Detached: a window that keeps the server busy must not hold up the picker, and the
        // thread keeps the job alive until it has put its result down.
        std::thread([job, id, fitWithin]() mutable {
            {
                const std::shared_ptr<Job> mine = std::move(job);
                const QImage picture = captureWindow(id, fitWithin);
                QMutexLocker lock(&mine->mutex);
                mine->ready.insert(id, picture);
                --mine->waiting;
            }
            Running &r = running();
            std::lock_guard lock(r.mutex);
            --r.count;
            r.done.notify_all();
        }).detach();
    }
    return job;
}

} // namespace x11thumbnails
