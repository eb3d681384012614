#include "framework/Contacts/PackedKeys.h"

#include <algorithm>

namespace framework {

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
    // The kept keys' characters move to a block of their own size, in key
    // order: a key given again (a contact's number under each of its
    // numbers, a number every contact shows) leaves no unnamed copy. This
    // takes the one copy a shrink of the gathered block would take.
    std::size_t keptBytes = 0;
    for (const Entry& entry : entries) keptBytes += entry.keyLength;
    std::string compact;
    compact.reserve(keptBytes);
    for (Entry& entry : entries) {
        const auto offset = static_cast<std::uint32_t>(compact.size());
        compact += key(entry);
        entry.keyOffset = offset;
    }
    packed.keys_ = std::move(compact);
    packed.entries_ = std::move(entries);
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
