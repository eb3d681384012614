// Hands back to the system the pages a large load freed. The allocator keeps
// freed pages for later use, so after decoding a long list (its document is
// many times its text) the process stays resident several times the heap it
// uses. The call walks the whole heap and holds the arenas meanwhile: use it
// after large loads only, never on the main thread.
#pragma once

#include <malloc.h>

namespace platform {

inline void returnMemoryFreedByALargeLoad() { malloc_trim(0); }

}  // namespace platform
