#pragma once
// A map from a text (a number form, a chat address) to a contact's
// identifier, built once and then only read. The keys are packed (see
// PackedKeys), each naming its identifier by position in a table that holds
// each contact's identifier once (see IdentifierTable): a contact with many
// number forms costs one identifier, and a large list costs neither a node
// nor a string object per entry. Maps built together share one table, so
// the number forms and the chat addresses of one list hold each of its
// identifiers once between them.
//
// Build it through a Builder (a key assigned twice keeps its last
// identifier); a built map is immutable and may be read from any thread.
// The builder gathers the texts in the same blocks the map keeps, so a
// long list (a file read, a rebuild of a company's colleagues) leaves no
// small block per key behind among what stays.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/Contacts/IdentifierTable.h"
#include "framework/Contacts/PackedKeys.h"

namespace framework {

class IdentifierMap {
public:
    class Builder {
    public:
        // Builds `maps` maps (at least one) that share their identifiers.
        explicit Builder(std::size_t maps = 1);
        // Into the first map.
        void assign(std::string_view key, std::string_view identifier) { assign(0, key, identifier); }
        void assign(std::size_t map, std::string_view key, std::string_view identifier);
        // The first map.
        IdentifierMap build() &&;
        // All the maps, in their order.
        std::vector<IdentifierMap> buildAll() &&;

    private:
        struct Keys {
            std::string characters;  // every key's characters, in the order assigned
            std::vector<PackedKeys::Entry> entries;
        };
        std::vector<Keys> maps_;
        IdentifierTable::Builder identifiers_;
    };

    IdentifierMap() = default;

    // The identifier of a key, none when the key is absent. The view lives
    // as long as the map.
    std::optional<std::string_view> find(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) ? 1 : 0; }
    // The map's own copy of a key, none when the key is absent. The view
    // lives as long as the map.
    std::optional<std::string_view> storedKey(std::string_view key) const {
        const auto at = keys_.position(key);
        if (!at) return std::nullopt;
        return keys_.keyAt(*at);
    }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    // Every key with its identifier, in key order.
    template <class F>
    void forEach(F&& visit) const {
        for (std::size_t at = 0; at < keys_.size(); ++at) visit(keys_.keyAt(at), identifiers_->at(keys_.valueAt(at)));
    }

    // The table its identifiers are named from, shared by the maps built
    // together; none for a map never built.
    const IdentifierTable* identifiers() const { return identifiers_.get(); }

    // The same keys naming the same identifiers.
    bool operator==(const IdentifierMap& other) const;

private:
    PackedKeys keys_;  // key -> position in identifiers_
    // Shared with the maps built together with this one; empty when no key.
    std::shared_ptr<const IdentifierTable> identifiers_;
};

}  // namespace framework
