/*
 * Opens the module once through a function-local static, so a failed open is kept too and not
 * retried.
 */
#include "platform/netmodule.h"

#include "platform/netbackend.h"
#include "platform/ownmodule.h"

const NetEntry *NetModule::entry(QString *error)
{
    static const ownmodule::Opened opened =
        ownmodule::open({"libvornnet.so", VORN_NET_ENTRY, "сети", "Сеть"});
    if (!opened.table && error)
        *error = opened.error;
    return static_cast<const NetEntry *>(opened.table);
}
