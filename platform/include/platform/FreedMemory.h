// Keeps the process's resident size near the heap it uses.
//
// Hands back to the system the pages a large load freed. The allocator keeps
// freed pages for later use, so after decoding a long list (its document is
// many times its text) the process stays resident several times the heap it
// uses. The call walks the whole heap and holds the arenas meanwhile: use it
// after large loads only, never on the main thread.
//
// Limits the heap to two arenas. glibc gives each thread that allocates a
// heap arena of its own, up to eight per CPU, and every arena keeps what its
// thread freed: the pool threads that decode the PBX's long lists left
// hundreds of megabytes resident beside a heap of a hundred. The limit holds
// for arenas made after the call, so it is set before a second thread
// allocates; true when the allocator took it.
#pragma once

#include <malloc.h>

namespace platform {

inline void returnMemoryFreedByALargeLoad() { malloc_trim(0); }

inline bool limitHeapToTwoArenas() { return mallopt(M_ARENA_MAX, 2) == 1; }

}  // namespace platform
