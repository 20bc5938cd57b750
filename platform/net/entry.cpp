// The network module's one exported symbol: the table the program reaches everything through.

#include "platform/net/backends.h"

#include <QtGlobal>

namespace {

const NetEntry table = {
    &startNetwork,
    &sendRequest,
    &makeSocket,
    &useDiskCache,
    &removeCached,
    &clearCache,
    &cacheSize,
    &isCached,
    &verifyChain,
    &readTlsDefaults,
};

} // namespace

extern "C" Q_DECL_EXPORT const NetEntry *VORN_NET_ENTRY_FUNCTION()
{
    return &table;
}
