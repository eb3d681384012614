#include "framework/Contacts/IdentifierMap.h"

namespace framework {

void IdentifierMap::Builder::assign(std::string_view key, std::string_view identifier) {
    // A contact's forms come one after the other, so the identifier table
    // holds each contact's identifier once. An identifier that comes back
    // later (two elements of one identifier) is kept again: a map of them
    // would cost a node per identifier while building, and the freed nodes
    // scattered among the records kept the process larger.
    const std::uint32_t lastBegin = identifierEnds_.size() < 2 ? 0 : identifierEnds_[identifierEnds_.size() - 2];
    if (identifierEnds_.empty() || std::string_view(identifiers_).substr(lastBegin) != identifier) {
        identifiers_ += identifier;
        identifierEnds_.push_back(static_cast<std::uint32_t>(identifiers_.size()));
    }
    entries_.push_back(PackedKeys::Entry{static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()),
                                         static_cast<std::uint32_t>(identifierEnds_.size() - 1)});
    keys_ += key;
}

IdentifierMap IdentifierMap::Builder::build() && {
    IdentifierMap map;
    // The blocks move over as they are; the builder is left empty.
    map.keys_ = PackedKeys::ofBlock(std::move(keys_), std::move(entries_));
    identifiers_.shrink_to_fit();
    identifierEnds_.shrink_to_fit();
    map.identifiers_ = std::move(identifiers_);
    map.identifierEnds_ = std::move(identifierEnds_);
    keys_.clear();
    entries_.clear();
    identifiers_.clear();
    identifierEnds_.clear();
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
