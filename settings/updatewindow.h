#pragma once

class QWidget;

// The update card over the main window: what was found and the way to install it.
namespace UpdateWindow {
void open(QWidget *parent);
}
