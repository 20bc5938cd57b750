#pragma once

#include <QString>
#include <QStringList>

// The options the program reads on its command line, for the help text and for refusing what it
// does not know.
namespace options {

// One line per option: its name (with "=" and the value it takes) and what it does.
QString usage();
// True for an argument that asks for the help text ("--help" or "-h").
bool asksForHelp(const char *argument);
// The first option among arguments (the program name left out, Qt's own options already taken
// out by the application object) that the program does not read; empty when there is none.
// Arguments that do not start with "-" are not options and are left alone.
QString firstUnknown(const QStringList &arguments);

} // namespace options
