#pragma once

#include "settings/settingswindow.h"

// The settings pages tested over a plain host window, without the main window that is the
// program's only way to them.
struct SettingsDoor
{
    static SettingsWindow *open(QWidget *host) { return SettingsWindow::open(host); }
};
