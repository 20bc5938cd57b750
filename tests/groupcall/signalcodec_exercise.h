#pragma once

#include <QByteArray>
#include <QString>

namespace signalcodec {

// Runs the signalling reader and the candidate JSON reader over one input and checks what must
// hold for any bytes; returns what broke, or an empty text. Shared by the libFuzzer target
// (tools/fuzz-groupcall.sh) and the seeded random test in CTest.
QString exercise(const QByteArray &input);

} // namespace signalcodec
