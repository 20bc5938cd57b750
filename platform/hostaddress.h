#pragma once

// Address checks that need no network stack.

#include <QString>

// Whether host names this machine: "localhost", an IPv4 address in 127.0.0.0/8, ::1, or an
// IPv4-mapped IPv6 form of either; an IPv6 literal may stand in brackets.
bool isLoopbackAddress(const QString &host);
