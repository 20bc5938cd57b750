#pragma once

#include <QString>

// Starting the program with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/vornardis.desktop) that runs the program hidden in the tray.
namespace autostart {

QString entryPath();
// An entry of that name exists, whatever it holds.
bool enabled();
// On writes the entry for the running program file with "--tray"; off removes it.
bool setEnabled(bool on);

} // namespace autostart
