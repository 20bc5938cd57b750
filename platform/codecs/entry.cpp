// The codec module's one exported symbol.

#include "platform/codecjobs.h"
#include "platform/codecs/ffmpegaac.h"
#include "platform/codecs/ffmpegremux.h"

#include <QtGlobal>

namespace {

RemuxJob *makeRemux(const QString &input, const std::atomic_bool *cancel)
{
    return new FfmpegRemux(input, cancel);
}

// The caller owns the new job; AacEncoder keeps it in a unique_ptr.
AacJob *makeAacEncoder()
{
    return new FfmpegAac;
}

constexpr CodecEntry table{&makeRemux, &makeAacEncoder};

} // namespace

// C linkage keeps the symbol unmangled, so it equals the text in VORN_CODECS_ENTRY.
extern "C" Q_DECL_EXPORT const CodecEntry *VORN_CODECS_ENTRY_FUNCTION()
{
    return &table;
}
