#pragma once

// What the X server says of another process's windows, for benchmarks that watch them.

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace x11windows {

// The process that owns window by its _NET_WM_PID property (pidAtom); -1 when it has none.
inline qint64 pidOf(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    qint64 pid = -1;
    if (reply && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<uint32_t *>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

} // namespace x11windows
