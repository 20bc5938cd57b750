#pragma once

#include <QSize>
#include <QString>

class QWidget;
class TitleBar;

// The program's own window frame and the application style sheet that follows the theme.
namespace frame {

// Once at start-up, after Theme exists: themes every window and dialog as it is shown and keeps
// the application style sheet in step with Theme::changed.
void install();

// Makes the main window frameless with bar as its caption (bar may be null); call before the
// first show.
void attach(QWidget *window, TitleBar *bar);

// The main window's native-event hook: true when the message was handled. Our frame needs no
// native messages on this desktop, so nothing is handled here.
bool nativeEvent(QWidget *window, TitleBar *bar, void *message, qintptr *result);

// At the main window's first show.
void onShow(QWidget *window);

// Gives one top-level window the theme's caption colours (nothing for non-windows).
void applyColors(QWidget *widget);

void applyAppStyleSheet();
QString appStyleSheet();
QString dialogStyleSheet();

// Sizes dialog in proportion to anchor's window, clamped to [minimum, maximum], centred on it.
void fitToWindow(QWidget *dialog, QWidget *anchor, double widthFraction, double heightFraction,
                 QSize minimum, QSize maximum);

} // namespace frame
