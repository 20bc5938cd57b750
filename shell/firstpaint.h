#pragma once

#include <functional>

class QObject;
class QWidget;

// Runs work once, on the turn of the event loop after window first paints, so that what the
// first frame does not show is made after that frame is on the screen. work is dropped when
// context goes first; a window that never paints (a start in the tray) never runs it, and
// what it makes is then made by whoever needs it first.
void afterFirstPaint(QWidget *window, QObject *context, std::function<void()> work);

// Runs work once, when window is first put on the screen and before it paints there, so that what
// the first frame shows but the window's mapping does not need (text laid out, fonts looked up)
// is made after the window is asked to show. Runs at once when window is already on the screen;
// dropped when context goes first. A window that never shows never runs it.
void beforeFirstPaint(QWidget *window, QObject *context, std::function<void()> work);
