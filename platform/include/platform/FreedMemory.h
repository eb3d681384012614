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
// allocates.
//
// And gives back the free top of every arena once 1 MiB lies there. The
// allocator's own threshold follows the largest mapped block freed so far (an
// answer's body, several MiB), and a full trim never shrinks an arena other
// than the main one: a list decoded on a pool thread that drew the second
// arena left that arena's top, over ten MiB, resident for good. Not lower:
// the SIP engine's parse of a message takes and frees more than 128 KiB (the
// allocator's starting value), and at that value each message gave those
// pages back and faulted them in again, a fifth of the SIP worker's time on
// an incoming call or a batch of presence subscriptions; the settled idle
// program's memory is the same at either value.
// Blocks up to 32 MiB (the ceiling the allocator's own threshold rises to)
// come from the arenas, as they did once a large answer had been freed.
// True when the allocator took all three settings.
#pragma once

#include <malloc.h>

namespace platform {

inline void returnMemoryFreedByALargeLoad() { malloc_trim(0); }

inline bool setProgramHeapPolicy() {
    const bool arenas = mallopt(M_ARENA_MAX, 2) == 1;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, 1024 * 1024) == 1;
    return arenas && mapped && trimmed;
}

}  // namespace platform
