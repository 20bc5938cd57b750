#include "platform/screenpresence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>

#ifdef VORN_X11_VISIBILITY
#include <xcb/xcb.h>
#endif

ScreenPresence *ScreenPresence::instance()
{
    static QPointer<ScreenPresence> presence;
    if (!presence)
        presence = new ScreenPresence;
    return presence;
}

ScreenPresence::ScreenPresence() : QObject(QCoreApplication::instance())
{
#ifdef VORN_X11_VISIBILITY
    // The connection is opened beside the start, not on its way: the server's handshake and
    // setup are the main thread's business only once a window is on the screen to be watched.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        opening = std::async(std::launch::async, []() -> void * { return xcb_connect(nullptr, nullptr); });
#endif
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    recheck();
}

ScreenPresence::~ScreenPresence()
{
#ifdef VORN_X11_VISIBILITY
    if (opening.valid())
        xcb_disconnect(static_cast<xcb_connection_t *>(opening.get()));
    if (x11)
        xcb_disconnect(static_cast<xcb_connection_t *>(x11));
#endif
}

void ScreenPresence::takeConnection()
{
#ifdef VORN_X11_VISIBILITY
    if (!opening.valid())
        return;
    auto *c = static_cast<xcb_connection_t *>(opening.get());
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    x11 = c;
    x11Notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(x11Notifier, &QSocketNotifier::activated, this, &ScreenPresence::readCovering);
#endif
}

bool ScreenPresence::eventFilter(QObject *watched, QEvent *event)
{
    // A window's exposure changes with an expose event (an empty one when it is unmapped), and
    // with its showing and hiding; the check itself looks at the few top-level windows.
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->isWindowType())
            recheck();
        break;
    default:
        break;
    }
    return false;
}

void ScreenPresence::watchCovering(QWindow *window)
{
#ifdef VORN_X11_VISIBILITY
    takeConnection();
    if (!x11 || window->parent() || !window->handle())
        return;
    const auto id = quint32(window->winId());
    if (covered.contains(id))
        return;
    covered.insert(id, false);
    auto *c = static_cast<xcb_connection_t *>(x11);
    // Another client's event mask on the window: Qt's own selection stays as it is.
    const uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}

void ScreenPresence::readCovering()
{
#ifdef VORN_X11_VISIBILITY
    auto *c = static_cast<xcb_connection_t *>(x11);
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_VISIBILITY_NOTIFY) {
            const auto *v = reinterpret_cast<xcb_visibility_notify_event_t *>(event);
            covered.insert(v->window, v->state == XCB_VISIBILITY_FULLY_OBSCURED);
        }
        // Errors (a window gone before its mask was set) are answers to nothing we wait for.
        free(event);
    }
    if (xcb_connection_has_error(c)) {
        x11Notifier->setEnabled(false);
        covered.clear();
    }
    recheck();
#endif
}

void ScreenPresence::recheck()
{
    bool any = false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || !window->isExposed())
                continue;
            watchCovering(window); // also those shown before the first question

            if (x11 && window->handle() && covered.value(quint32(window->winId()), false))
                continue;
            any = true;
            break;
        }
    }
    if (any == exposed)
        return;
    exposed = any;
    emit changed(exposed);
}

std::function<void()> ScreenPresence::whileShown(QObject *context, std::function<void()> tell,
                                                 std::function<bool()> worth)
{
    connect(this, &ScreenPresence::changed, context, [tell, worth](bool shown) {
        if (shown && worth())
            tell();
    });
    return [this, tell] {
        if (exposed)
            tell();
    };
}
