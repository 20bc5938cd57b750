// libFuzzer entry for the signalling codec and the candidate JSON reader; built and run by
// tools/fuzz-groupcall.sh (clang), never by CTest. Every input that fails lands in
// tests/groupcall/fuzz/signalcodec, which tst_signalcodec_fuzz replays.

#include "tests/groupcall/signalcodec_exercise.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString failure =
        signalcodec::exercise(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "signalling codec check failed: %s\n", qPrintable(failure));
        std::abort();
    }
    return 0;
}
