#include "framework/Contacts/IdentifierMap.h"

#include <algorithm>

namespace framework {

void IdentifierMap::Builder::assign(std::string key, std::string_view identifier) {
    // A contact's forms come one after the other: the last identifier is
    // the usual one and needs no look-up.
    std::uint32_t position = 0;
    if (!identifiers_.empty() && identifiers_.back() == identifier) {
        position = static_cast<std::uint32_t>(identifiers_.size() - 1);
    } else {
        const auto [found, added] =
            positions_.try_emplace(std::string(identifier), static_cast<std::uint32_t>(identifiers_.size()));
        if (added) identifiers_.emplace_back(identifier);
        position = found->second;
    }
    entries_.emplace_back(std::move(key), position);
}

IdentifierMap IdentifierMap::Builder::build() && {
    // Assigning {} would keep the capacity; the builder hands back all it held.
    decltype(positions_)().swap(positions_);
    // Stable, so that of equal keys the one assigned last ends last and is kept.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    IdentifierMap map;
    std::size_t keyBytes = 0;
    for (const auto& entry : entries_) keyBytes += entry.first.size();
    map.keys_.reserve(keyBytes);
    map.entries_.reserve(entries_.size());
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        if (at + 1 < entries_.size() && entries_[at + 1].first == entries_[at].first) continue;
        const std::string& key = entries_[at].first;
        map.entries_.push_back(Entry{static_cast<std::uint32_t>(map.keys_.size()),
                                     static_cast<std::uint32_t>(key.size()), entries_[at].second});
        map.keys_ += key;
    }
    decltype(entries_)().swap(entries_);
    map.entries_.shrink_to_fit();
    map.keys_.shrink_to_fit();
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
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [this](const Entry& entry, std::string_view wanted) { return keyOf(entry) < wanted; });
    if (found == entries_.end() || keyOf(*found) != key) return std::nullopt;
    return identifier(found->identifier);
}

bool IdentifierMap::operator==(const IdentifierMap& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        if (keyOf(entries_[at]) != other.keyOf(other.entries_[at])) return false;
        if (identifier(entries_[at].identifier) != other.identifier(other.entries_[at].identifier)) return false;
    }
    return true;
}

}  // namespace framework
