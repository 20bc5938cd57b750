// libFuzzer entry for the core-data readers and the markup scanner; built and run by
// tools/fuzz-coredata.sh (clang), never by CTest. Every input that fails lands in
// tests/core/fuzz/coredata, which tst_coredata_fuzz replays.

#include "tests/core/coredata_exercise.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Times are compared against Qt's own reader, which agrees only outside daylight gaps.
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString failure =
        coredata::exercise(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "core data check failed: %s\n", qPrintable(failure));
        std::abort();
    }
    return 0;
}
