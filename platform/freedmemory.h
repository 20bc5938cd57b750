#pragma once

namespace platform {

// Hands the pages the allocator keeps free after a large release back to the system, so that the
// memory of a long chat just left no longer counts as the program's own. Cheap enough to call
// after such a release; never on every frame.
void returnFreedMemory();

} // namespace platform
