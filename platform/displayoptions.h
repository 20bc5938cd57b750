#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the program talks to the display, chosen before the application object is made.
namespace displayoptions {

// On X11, Qt hands window pixels to the server through shared memory, and before it paints a
// part of a window it flushed the frame before, it waits for the server to say it has read
// them: a round trip, and two threads woken, at every frame of an animation that repaints the
// same place (the avatar ring, 20 times a second). Sent over the socket instead, the pixels of
// a frame are the server's at once and nothing waits. The pixels of a whole window cost a copy
// more, which only a full repaint pays; scrolling copies on the server either way.
inline void choose()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace displayoptions
