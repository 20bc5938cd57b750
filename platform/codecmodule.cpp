/*
 * The first call opens the module and checks its table; the static keeps the outcome, so a failure
 * is also remembered and its reason repeated to later callers.
 */
#include "platform/codecmodule.h"

#include "platform/codecjobs.h"
#include "platform/ownmodule.h"

namespace {

bool complete(const void *table)
{
    const auto *entry = static_cast<const CodecEntry *>(table);
    return entry->remux && entry->aacEncoder;
}

} // namespace

const CodecEntry *CodecModule::entry(QString *error)
{
    static const ownmodule::Opened opened =
        ownmodule::open({"libvorncodecs.so", VORN_CODECS_ENTRY, "кодеков", "Кодеки"}, &complete);
    if (!opened.table && error)
        *error = opened.error;
    return static_cast<const CodecEntry *>(opened.table);
}
