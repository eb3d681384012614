#include "framework/Contacts/IdentifierMap.h"

namespace framework {

void IdentifierMap::Builder::assign(std::string key, std::string_view identifier) {
    // A contact's forms come one after the other, so the identifier table
    // holds each contact's identifier once. An identifier that comes back
    // later (two elements of one identifier) is kept again: a map of them
    // would cost a node per identifier while building, and the freed nodes
    // scattered among the records kept the process larger.
    if (identifiers_.empty() || identifiers_.back() != identifier) identifiers_.emplace_back(identifier);
    entries_.emplace_back(std::move(key), static_cast<std::uint32_t>(identifiers_.size() - 1));
}

IdentifierMap IdentifierMap::Builder::build() && {
    IdentifierMap map;
    map.keys_ = PackedKeys::of(std::move(entries_));
    // Assigning {} would keep the capacity; the builder hands back all it held.
    decltype(entries_)().swap(entries_);
    std::size_t identifierBytes = 0;
    for (const auto& identifier : identifiers_) identifierBytes += identifier.size();
    map.identifiers_.reserve(identifierBytes);
    map.identifierEnds_.reserve(identifiers_.size());
    for (const auto& identifier : identifiers_) {
        map.identifiers_ += identifier;
        map.identifierEnds_.push_back(static_cast<std::uint32_t>(map.identifiers_.size()));
    }
    decltype(identifiers_)().swap(identifiers_);
    return map;
}

std::optional<std::string_view> IdentifierMap::find(std::string_view key) const {
    const auto position = keys_.find(key);
    if (!position) return std::nullopt;
    return identifier(*position);
}

bool IdentifierMap::operator==(const IdentifierMap& other) const {
    if (keys_.size() != other.keys_.size()) return false;
    for (std::size_t at = 0; at < keys_.size(); ++at) {
        if (keys_.keyAt(at) != other.keys_.keyAt(at)) return false;
        if (identifier(keys_.valueAt(at)) != other.identifier(other.keys_.valueAt(at))) return false;
    }
    return true;
}

}  // namespace framework
