#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

// Lets the user choose a screen to share. The completion runs exactly once: with the choice, or
// with (false, -1) when the user chose nothing.
namespace ScreenPicker {
void pick(QWidget *near, std::function<void(bool window, qint64 sourceId)> done);
}
