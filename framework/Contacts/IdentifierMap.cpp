#include "framework/Contacts/IdentifierMap.h"

namespace framework {

IdentifierMap::Builder::Builder(std::size_t maps) : maps_(maps == 0 ? 1 : maps) {}

void IdentifierMap::Builder::assign(std::size_t map, std::string_view key, std::string_view identifier) {
    // The table holds each identifier once, also one that comes back later
    // (two elements of one identifier, a file's keys in key order).
    const std::uint32_t position = identifiers_.add(identifier);
    Keys& keys = maps_.at(map);
    keys.entries.push_back(PackedKeys::Entry{static_cast<std::uint32_t>(keys.characters.size()),
                                             static_cast<std::uint32_t>(key.size()), position});
    keys.characters += key;
}

std::vector<IdentifierMap> IdentifierMap::Builder::buildAll() && {
    const auto identifiers = std::move(identifiers_).build();
    std::vector<IdentifierMap> built(maps_.size());
    for (std::size_t at = 0; at < maps_.size(); ++at) {
        // The blocks move over as they are; the builder is left empty.
        built[at].keys_ = PackedKeys::ofBlock(std::move(maps_[at].characters), std::move(maps_[at].entries));
        built[at].identifiers_ = identifiers;
    }
    maps_.assign(maps_.size(), Keys{});
    return built;
}

IdentifierMap IdentifierMap::Builder::build() && { return std::move(*this).buildAll().front(); }

std::optional<std::string_view> IdentifierMap::find(std::string_view key) const {
    const auto position = keys_.find(key);
    if (!position) return std::nullopt;
    return identifiers_->at(*position);
}

bool IdentifierMap::operator==(const IdentifierMap& other) const {
    if (keys_.size() != other.keys_.size()) return false;
    for (std::size_t at = 0; at < keys_.size(); ++at) {
        if (keys_.keyAt(at) != other.keys_.keyAt(at)) return false;
        if (identifiers_->at(keys_.valueAt(at)) != other.identifiers_->at(other.keys_.valueAt(at))) return false;
    }
    return true;
}

}  // namespace framework
