#include "platform/freedmemory.h"

// Any C library header says which C library this is; the test below needs that said first.
#include <cstdlib>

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

void keepLargeBlocksApart()
{
#if defined(__GLIBC__)
    // A bound set by the program stays where it is set (the allocator no longer moves it).
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
}

} // namespace platform
