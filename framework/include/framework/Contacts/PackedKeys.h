#pragma once
// A read-only map from a text to a number for large lists: the keys'
// characters sit in one block and their entries, sorted by key, in another
// (12 bytes an entry beside the key's characters), instead of a node and a
// string object per key. Built once from the block its builder gathered;
// then it may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

class PackedKeys {
public:
    // A key's place in the block and the number it maps to.
    struct Entry {
        std::uint32_t keyOffset;
        std::uint32_t keyLength;
        std::uint32_t value;
    };

    PackedKeys() = default;
    // The keys in one block, as their builder gathered them, and their
    // entries in any order; of equal keys the one given last is kept. The
    // kept keys' characters are copied once into a block of their size, in
    // key order, and the gathered block let go: a key given many times
    // holds its characters once.
    static PackedKeys ofBlock(std::string keys, std::vector<Entry> entries);

    std::optional<std::uint32_t> find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // In key order.
    std::string_view keyAt(std::size_t at) const {
        return std::string_view(keys_).substr(entries_[at].keyOffset, entries_[at].keyLength);
    }
    std::uint32_t valueAt(std::size_t at) const { return entries_[at].value; }

private:
    std::string keys_;
    std::vector<Entry> entries_;  // sorted by key, keys distinct
};

}  // namespace framework
