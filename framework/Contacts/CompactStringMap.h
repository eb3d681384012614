#pragma once
// A map from text to text for many short entries (the normaliser's numbers):
// every entry's lengths and characters sit in blocks of 64 KiB and a table
// of open addressing holds each entry's place in them, about 30 bytes an
// entry of two short texts where a hash node with two string objects takes
// 110. An entry whose value is its key (a number already in its normal
// form) holds the text once. The blocks are filled one after the other, so
// a long map neither leaves half of one doubled block unused nor copies
// itself whole as it grows. A key assigned again gets a new entry; the old
// one is dropped when the dropped entries fill half the blocks. No erase;
// no lock of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HelperCacheFile.h"

namespace framework::contacts {

class CompactStringMap {
public:
    CompactStringMap() = default;
    explicit CompactStringMap(const StringMap& initial);

    std::optional<std::string> get(std::string_view key) const;
    // False, and nothing stored, when the blocks would pass their 4 GiB reach.
    bool set(std::string_view key, std::string_view value);
    std::size_t size() const { return count_; }
    // The bytes its blocks and its table take.
    std::size_t heldBytes() const;
    StringMap toMap() const;
    // Every entry in increasing byte order of its key; the texts are the
    // map's own, valid during the call only. It holds a place (four bytes)
    // an entry while it runs, no copy of the texts.
    void forEachInKeyOrder(const HelperCacheEntry& each) const;

private:
    struct Entry {
        std::string_view key, value;
        std::size_t bytes;
    };
    // The entries' text: each entry's key length, its value length plus one
    // (zero: the value is the key), its key and its value.
    class Blocks {
    public:
        // A block holds entries up to this many bytes; a longer entry gets
        // a block of its own size, counted as the steps it spans.
        static constexpr std::size_t kBlockBytes = 64 * 1024;

        // The new entry's offset; none past the 4 GiB reach.
        std::optional<std::uint32_t> append(std::string_view key, std::string_view value);
        Entry entryAt(std::uint32_t offset) const;
        // The entries' bytes.
        std::size_t bytes() const { return bytes_; }
        std::size_t heldBytes() const;

    private:
        // Each block one kBlockBytes step of the offsets; a longer entry's
        // block is followed by empty ones for the further steps it spans.
        std::vector<std::string> blocks_;
        // Whether the last block takes more entries.
        bool lastOpen_ = false;
        std::size_t bytes_ = 0;
    };

    Entry entryAt(std::uint32_t offset) const { return blocks_.entryAt(offset); }
    // The slot of the key: its entry's slot, else the empty slot it would take.
    std::size_t slotOf(std::string_view key) const;
    void grow();
    void dropReplaced();
    void rehash(std::size_t slots);

    Blocks blocks_;
    // 0: empty; else the entry's offset in the blocks plus one.
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
    std::size_t replacedBytes_ = 0;
};

}  // namespace framework::contacts
