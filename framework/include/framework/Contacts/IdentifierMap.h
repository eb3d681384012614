#pragma once
// A map from a text (a number form, a chat address) to a contact's
// identifier, built once and then only read. The keys' characters sit in
// one block and their entries, sorted by key, in another; each entry names
// its identifier by position in a table that holds every distinct
// identifier once, its characters in a third block. A contact with many
// number forms costs one identifier, and a large list costs neither a node
// nor a string object per entry (about 12 bytes beside the texts).
//
// Build it through a Builder (a key assigned twice keeps its last
// identifier); a built map is immutable and may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace framework {

class IdentifierMap {
public:
    class Builder {
    public:
        void assign(std::string key, std::string_view identifier);
        IdentifierMap build() &&;

    private:
        std::vector<std::pair<std::string, std::uint32_t>> entries_;
        std::vector<std::string> identifiers_;
        std::unordered_map<std::string, std::uint32_t> positions_;
    };

    IdentifierMap() = default;

    // The identifier of a key, none when the key is absent. The view lives
    // as long as the map.
    std::optional<std::string_view> find(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) ? 1 : 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Every key with its identifier, in key order.
    template <class F>
    void forEach(F&& visit) const {
        for (const Entry& entry : entries_) visit(keyOf(entry), identifier(entry.identifier));
    }

    // The same keys naming the same identifiers.
    bool operator==(const IdentifierMap& other) const;

private:
    struct Entry {
        std::uint32_t keyOffset;
        std::uint32_t keyLength;
        std::uint32_t identifier;  // position in identifierEnds_
    };
    std::string_view keyOf(const Entry& entry) const {
        return std::string_view(keys_).substr(entry.keyOffset, entry.keyLength);
    }
    std::string_view identifier(std::uint32_t position) const {
        const std::uint32_t begin = position == 0 ? 0 : identifierEnds_[position - 1];
        return std::string_view(identifiers_).substr(begin, identifierEnds_[position] - begin);
    }

    std::string keys_;
    std::vector<Entry> entries_;  // sorted by key, keys distinct
    std::string identifiers_;
    std::vector<std::uint32_t> identifierEnds_;  // where each identifier ends in identifiers_
};

}  // namespace framework
