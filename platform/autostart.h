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
// The entry that starts program with "--tray"; empty when the path cannot stand in an entry
// (a line break or another control character in it).
QString entryText(const QString &program);

} // namespace autostart
