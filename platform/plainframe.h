#pragma once

class QWidget;

// For the frameless, self-painted windows (call windows, the share picker, the floating player):
// no system border and no system-rounded corners, so the window's own rounded shape shows on
// its transparent background. Call from the window's showEvent.
void applyPlainFrame(QWidget *window);
