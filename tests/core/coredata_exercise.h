#pragma once

// Runs every core-data reader and markup function over one input and checks what must hold for
// any input. Shared by the libFuzzer target (tools/fuzz-coredata.sh) and the seeded random test,
// so whatever the fuzzer finds replays in CTest.
//
// The first byte chooses how the rest is read: markup bytes, JSON text, or a time stamp.

#include <QByteArray>
#include <QString>

namespace coredata {

enum Mode : unsigned char { MarkupInput = 0, JsonInput = 1, TimeInput = 2, ModeCount = 3 };

// Empty when every check held; otherwise what failed.
QString exercise(const QByteArray &input);

} // namespace coredata
