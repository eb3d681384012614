#pragma once
// A read-only map from a text to a number for large lists: the keys'
// characters sit in one block in key order, and beside them each key's end
// in that block and its number (8 bytes an entry beside the key's
// characters), instead of a node and a string object per key. Built once
// from the block its builder gathered; then it may be read from any thread.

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
    // Where the key stands in key order, none when it is absent.
    std::optional<std::size_t> position(std::string_view key) const;
    std::size_t size() const { return keyEnds_.size(); }
    bool empty() const { return keyEnds_.empty(); }
    // In key order.
    std::string_view keyAt(std::size_t at) const {
        const std::uint32_t begin = at == 0 ? 0 : keyEnds_[at - 1];
        return std::string_view(keys_).substr(begin, keyEnds_[at] - begin);
    }
    std::uint32_t valueAt(std::size_t at) const { return values_[at]; }

private:
    std::string keys_;  // the keys, distinct, in key order
    std::vector<std::uint32_t> keyEnds_;  // where each key ends in keys_
    std::vector<std::uint32_t> values_;
};

}  // namespace framework
