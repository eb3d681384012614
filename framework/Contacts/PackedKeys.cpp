#include "framework/Contacts/PackedKeys.h"

#include <algorithm>

namespace framework {

PackedKeys PackedKeys::of(std::vector<std::pair<std::string, std::uint32_t>> pairs) {
    // Stable, so that of equal keys the one given last ends last and is kept.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
    PackedKeys packed;
    std::size_t keyBytes = 0;
    for (const auto& pair : pairs) keyBytes += pair.first.size();
    packed.keys_.reserve(keyBytes);
    packed.entries_.reserve(pairs.size());
    for (std::size_t at = 0; at < pairs.size(); ++at) {
        if (at + 1 < pairs.size() && pairs[at + 1].first == pairs[at].first) continue;
        const std::string& key = pairs[at].first;
        packed.entries_.push_back(
            Entry{static_cast<std::uint32_t>(packed.keys_.size()), static_cast<std::uint32_t>(key.size()), pairs[at].second});
        packed.keys_ += key;
    }
    packed.entries_.shrink_to_fit();
    packed.keys_.shrink_to_fit();
    return packed;
}

PackedKeys PackedKeys::ofBlock(std::string keys, std::vector<Entry> entries) {
    PackedKeys packed;
    packed.keys_ = std::move(keys);
    const auto key = [&](const Entry& entry) {
        return std::string_view(packed.keys_).substr(entry.keyOffset, entry.keyLength);
    };
    // Stable, so that of equal keys the one given last ends last and is kept.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& left, const Entry& right) { return key(left) < key(right); });
    std::size_t kept = 0;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (at + 1 < entries.size() && key(entries[at + 1]) == key(entries[at])) continue;
        entries[kept++] = entries[at];
    }
    entries.resize(kept);
    entries.shrink_to_fit();
    packed.entries_ = std::move(entries);
    packed.keys_.shrink_to_fit();
    return packed;
}

std::optional<std::uint32_t> PackedKeys::find(std::string_view key) const {
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keyAt(middle) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == entries_.size() || keyAt(low) != key) return std::nullopt;
    return entries_[low].value;
}

}  // namespace framework
