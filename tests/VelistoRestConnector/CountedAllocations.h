#pragma once
// Counts the program's allocations, live bytes and their peak, by replacing
// the global allocation functions, so a memory bound holds whatever the
// machine's allocator does. Include it in one source file of a test program
// of its own.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace countedallocations {

inline std::atomic<long long> liveBytes{0};
inline std::atomic<long long> peakBytes{0};

inline void noteAllocated(void* block) {
    const long long live = liveBytes += static_cast<long long>(malloc_usable_size(block));
    for (long long peak = peakBytes.load(); live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
    }
}

}  // namespace countedallocations

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    countedallocations::noteAllocated(block);
    return block;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    countedallocations::liveBytes -= static_cast<long long>(malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
