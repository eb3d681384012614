#include "framework/Contacts/PackedKeys.h"

#include <algorithm>

namespace framework {

PackedKeys PackedKeys::ofBlock(std::string keys, std::vector<Entry> entries) {
    const auto key = [&](const Entry& entry) { return std::string_view(keys).substr(entry.keyOffset, entry.keyLength); };
    // Stable, so that of equal keys the one given last ends last and is kept.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& left, const Entry& right) { return key(left) < key(right); });
    std::size_t kept = 0;
    std::size_t keptBytes = 0;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (at + 1 < entries.size() && key(entries[at + 1]) == key(entries[at])) continue;
        keptBytes += entries[at].keyLength;
        entries[kept++] = entries[at];
    }
    // The kept keys' characters move to a block of their own size, in key
    // order: a key given again (a contact's number under each of its
    // numbers, a number every contact shows) leaves no unnamed copy, and a
    // key's end is where the next begins.
    PackedKeys packed;
    packed.keys_.reserve(keptBytes);
    packed.keyEnds_.reserve(kept);
    packed.values_.reserve(kept);
    for (std::size_t at = 0; at < kept; ++at) {
        packed.keys_ += key(entries[at]);
        packed.keyEnds_.push_back(static_cast<std::uint32_t>(packed.keys_.size()));
        packed.values_.push_back(entries[at].value);
    }
    return packed;
}

std::optional<std::uint32_t> PackedKeys::find(std::string_view key) const {
    const auto at = position(key);
    if (!at) return std::nullopt;
    return values_[*at];
}

std::optional<std::size_t> PackedKeys::position(std::string_view key) const {
    std::size_t low = 0;
    std::size_t high = keyEnds_.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keyAt(middle) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == keyEnds_.size() || keyAt(low) != key) return std::nullopt;
    return low;
}

}  // namespace framework
