#pragma once
// A map from text to text for many short entries (the normaliser's numbers):
// every entry's lengths and characters sit in one block and a table of
// open addressing holds each entry's place in it, about 45 bytes an entry of
// two short texts where a hash node with two string objects takes 110. A
// key assigned again gets a new entry; the old one is dropped when the
// dropped entries fill half the block. No erase; no lock of its own.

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
    // False, and nothing stored, when the block would pass its 4 GiB reach.
    bool set(std::string_view key, std::string_view value);
    std::size_t size() const { return count_; }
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
    Entry entryAt(std::uint32_t offset) const;
    // The slot of the key: its entry's slot, else the empty slot it would take.
    std::size_t slotOf(std::string_view key) const;
    void grow();
    void dropReplaced();
    void rehash(std::size_t slots);

    std::string block_;
    // 0: empty; else the entry's offset in block_ plus one.
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
    std::size_t replacedBytes_ = 0;
};

}  // namespace framework::contacts
