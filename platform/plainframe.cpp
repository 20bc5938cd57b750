#include "platform/plainframe.h"

#include <QWidget>

void applyPlainFrame(QWidget *window)
{
    // On X11 a frameless window gets neither border nor rounding from the window manager, and the
    // compositor (when there is one) honours the translucent background by itself.
    if (window)
        window->setAttribute(Qt::WA_TranslucentBackground);
}
