// A codec module built from another interface than the program's (its build id differs): the
// program must never call into it.
#include "platform/codecjobs.h"

#include <cstdlib>

namespace {

RemuxJob *makeRemux(const QString &, const std::atomic_bool *)
{
    std::abort();
}

AacJob *makeAacEncoder()
{
    std::abort();
}

constexpr CodecEntry table{&makeRemux, &makeAacEncoder};

} // namespace

extern "C" Q_DECL_EXPORT const CodecEntry *VORN_CODECS_ENTRY_FUNCTION()
{
    std::abort();
    return &table;
}
