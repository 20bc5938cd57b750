#pragma once

namespace platform {

// Hands the pages the allocator keeps free after a large release back to the system, so that the
// memory of a long chat just left no longer counts as the program's own. Cheap enough to call
// after such a release; never on every frame.
void returnFreedMemory();

// From now on every block of half a megabyte or more (a long chat's list of messages or of rows,
// a decoded picture) is a mapping of its own, given back to the system the moment it is freed.
// Left to itself the allocator raises that bound to the largest block freed so far, and blocks
// made and dropped at every arrival then fragment the heap, whose free pages stay resident.
// Called once, at start, before the program makes such blocks.
void keepLargeBlocksApart();

} // namespace platform
