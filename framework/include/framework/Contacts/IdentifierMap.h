#pragma once
// A map from a text (a number form, a chat address) to a contact's
// identifier, built once and then only read. The keys are packed (see
// PackedKeys), each naming its identifier by position in a table that holds
// each contact's identifier once, its characters in one block: a contact
// with many number forms costs one identifier, and a large list costs
// neither a node nor a string object per entry.
//
// Build it through a Builder (a key assigned twice keeps its last
// identifier); a built map is immutable and may be read from any thread.
// The builder gathers the texts in the same blocks the map keeps, so a
// long list (a file read, a rebuild of a company's colleagues) leaves no
// small block per key behind among what stays.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/Contacts/PackedKeys.h"

namespace framework {

class IdentifierMap {
public:
    class Builder {
    public:
        void assign(std::string_view key, std::string_view identifier);
        IdentifierMap build() &&;

    private:
        std::string keys_;  // every key's characters, in the order assigned
        std::vector<PackedKeys::Entry> entries_;
        std::string identifiers_;
        std::vector<std::uint32_t> identifierEnds_;
    };

    IdentifierMap() = default;

    // The identifier of a key, none when the key is absent. The view lives
    // as long as the map.
    std::optional<std::string_view> find(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) ? 1 : 0; }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    // Every key with its identifier, in key order.
    template <class F>
    void forEach(F&& visit) const {
        for (std::size_t at = 0; at < keys_.size(); ++at) visit(keys_.keyAt(at), identifier(keys_.valueAt(at)));
    }

    // The same keys naming the same identifiers.
    bool operator==(const IdentifierMap& other) const;

private:
    std::string_view identifier(std::uint32_t position) const {
        const std::uint32_t begin = position == 0 ? 0 : identifierEnds_[position - 1];
        return std::string_view(identifiers_).substr(begin, identifierEnds_[position] - begin);
    }

    PackedKeys keys_;  // key -> position in identifierEnds_
    std::string identifiers_;
    std::vector<std::uint32_t> identifierEnds_;  // where each identifier ends in identifiers_
};

}  // namespace framework
