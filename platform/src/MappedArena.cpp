/*
 * Serves memory requests straight from the kernel as private anonymous mappings, each a whole
 * number of pages.
 */
#include "platform/MappedArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace platform {

namespace {

std::size_t wholePages(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up: with 4096-byte pages, 1 and 4096 give 4096, and 4097 gives 8192.
    return (bytes + page - 1) / page * page;
}

}  // namespace

void* MappedMemoryResource::do_allocate(std::size_t bytes, std::size_t alignment) {
    // A mapping is page-aligned, which covers every alignment the arena asks.
    if (alignment > wholePages(1)) throw std::bad_alloc();
    void* block = ::mmap(nullptr, wholePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

// Needs the size given at allocation, so that the same rounding covers the whole mapping.
void MappedMemoryResource::do_deallocate(void* block, std::size_t bytes, std::size_t) {
    ::munmap(block, wholePages(bytes));
}

}  // namespace platform
