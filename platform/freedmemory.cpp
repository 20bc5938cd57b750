#include "platform/freedmemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // glibc keeps freed small blocks in its heaps for reuse; the pages between them stay resident.
    malloc_trim(0);
#endif
}

} // namespace platform
