#pragma once

// The ICE servers of one-to-one calls, each in the call library's form
// "url [url…][|user|credential]".

#include <QStringList>

class QVariant;

namespace ice {

// The setting "iceServers" when it is there (an empty one means none), else the build's list.
QStringList servers();
// The list the build was configured with (VORN_ICE_SERVERS): nothing unless a builder gave it.
QStringList builtServers();
// The entries of a value of the setting: a list, or one text with an entry per line; blanks
// around an entry are dropped, and so are empty entries.
QStringList entries(const QVariant &value);

} // namespace ice
