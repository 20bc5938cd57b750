#pragma once

#include <QString>

// Cuts text to at most `units` UTF-16 code units without leaving half of a surrogate pair at the
// end: an emoji or any other character outside the basic plane is either kept whole or dropped.
// Where the text goes elsewhere (a folder name sent to the service, a balloon handed to the
// desktop) a lone high surrogate would turn into a replacement character or be refused.
QString leftWhole(const QString &text, int units);

// True when text mentions the user name: "@" + name in any letter case, not glued to a longer
// name ("@ann" is not "@anna") and not the tail of an address ("mail@ann.ru" is no mention).
// An empty name is never mentioned.
bool mentionsUser(const QString &text, const QString &userName);
