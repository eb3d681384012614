// An arena for a large transient structure (a sorted map of a company's
// contacts, say) that is given back to the system whole when it ends.
//
// Its blocks are mapped from the system directly, outside the heap: freed,
// they leave no holes between the records the heap keeps, and the pages go
// back at once instead of staying resident until a trim. Allocations are
// carved from the blocks and never reused before the arena ends, so it
// suits a structure built once, read, and dropped.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace platform {

// Maps each request from the system and unmaps it on release; throws
// std::bad_alloc when the system refuses (as an allocation does).
class MappedMemoryResource final : public std::pmr::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

class MappedArena {
public:
    MappedArena() = default;
    MappedArena(const MappedArena&) = delete;
    MappedArena& operator=(const MappedArena&) = delete;

    std::pmr::memory_resource* resource() { return &arena_; }

private:
    // The first block is small (a short export touches only its pages);
    // each next one is larger, so a long structure takes a few blocks.
    static constexpr std::size_t kFirstBlock = 64 * 1024;
    MappedMemoryResource pages_;
    std::pmr::monotonic_buffer_resource arena_{kFirstBlock, &pages_};
};

}  // namespace platform
