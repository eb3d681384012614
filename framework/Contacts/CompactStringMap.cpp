/*
 * Stores text pairs as packed bytes in blocks and finds them through a hash table of 32-bit
 * places. set() makes room in the table, finds the key's slot, appends the entry to the blocks and
 * then points the slot at it; get() follows the same slot back to the bytes. Entries are not
 * changed in place, so replacing a value leaves dead bytes, counted in replacedBytes_, until
 * dropReplaced() copies the live ones into fresh blocks. Growing the table moves places only and
 * leaves the text where it is.
 */
#include "CompactStringMap.h"

#include <algorithm>
#include <functional>

namespace framework::contacts {

namespace {

// 300 is written as the bytes 0xAC 0x02: the low seven bits 0x2C with the high bit set, then 300
// >> 7 = 2. lengthBytes() must count the same bytes, since append() sizes an entry with it before
// writing.
void appendLength(std::string& block, std::size_t length) {
    // Seven bits a byte, the high bit set on all but the last.
    while (length >= 0x80) {
        block.push_back(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    block.push_back(static_cast<char>(length));
}

std::size_t lengthBytes(std::size_t length) {
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7) ++bytes;
    return bytes;
}

std::size_t readLength(const char*& at) {
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return length;
    }
}

std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

CompactStringMap::CompactStringMap(const StringMap& initial) {
    for (const auto& [key, value] : initial) set(key, value);
}

std::optional<std::uint32_t> CompactStringMap::Blocks::append(std::string_view key, std::string_view value) {
    const bool same = value == key;
    const std::size_t valueField = same ? 0 : value.size() + 1;
    const std::size_t bytes = lengthBytes(key.size()) + lengthBytes(valueField) + key.size() + (same ? 0 : value.size());
    // Wraps round while there is no block yet, but lastOpen_ is false then and the branch below
    // sets the index.
    std::size_t index = blocks_.size() - 1;
    if (!lastOpen_ || blocks_.back().size() + bytes > kBlockBytes) {
        // A new block at the next step; a longer entry spans several.
        const std::size_t steps = (bytes + kBlockBytes - 1) / kBlockBytes;
        // Keeps the map to 65535 steps, so the highest offset plus one, as slots_ stores it, still
        // fits 32 bits. An entry of 70000 bytes takes two steps: its text lies whole in the first
        // block and the second stays empty.
        if ((blocks_.size() + steps) * kBlockBytes > UINT32_MAX) return std::nullopt;
        index = blocks_.size();
        blocks_.resize(blocks_.size() + steps);
        // The first block grows with its map; a later one is known to fill.
        if (index > 0 || steps > 1) blocks_[index].reserve(steps > 1 ? bytes : kBlockBytes);
        lastOpen_ = steps == 1;
    }
    std::string& block = blocks_[index];
    if (block.capacity() < block.size() + bytes)
        block.reserve(std::min(kBlockBytes, std::max(block.size() + bytes, 2 * block.capacity())));
    const auto offset = static_cast<std::uint32_t>(index * kBlockBytes + block.size());
    appendLength(block, key.size());
    appendLength(block, valueField);
    block.append(key);
    if (!same) block.append(value);
    bytes_ += bytes;
    return offset;
}

// The offset must be one that append() returned. The views point into the block, and a later
// append or compaction may move the text, so they must not be kept across one.
CompactStringMap::Entry CompactStringMap::Blocks::entryAt(std::uint32_t offset) const {
    const char* begin = blocks_[offset / kBlockBytes].data() + offset % kBlockBytes;
    const char* at = begin;
    const std::size_t keyLength = readLength(at);
    const std::size_t valueField = readLength(at);
    const std::string_view key(at, keyLength);
    if (valueField == 0) return {key, key, static_cast<std::size_t>(at - begin) + keyLength};
    const std::string_view value(at + keyLength, valueField - 1);
    return {key, value, static_cast<std::size_t>(at - begin) + keyLength + value.size()};
}

std::size_t CompactStringMap::Blocks::heldBytes() const {
    std::size_t held = blocks_.capacity() * sizeof(std::string);
    for (const std::string& block : blocks_) held += block.capacity() > 15 ? block.capacity() + 1 : 0;
    return held;
}

std::size_t CompactStringMap::heldBytes() const {
    return blocks_.heldBytes() + slots_.capacity() * sizeof(std::uint32_t);
}

std::size_t CompactStringMap::slotOf(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    // The mask works as a modulo because the table size is a power of two, and the probe ends
    // because set() keeps at least a quarter of the slots empty.
    for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t place = slots_[slot];
        if (place == 0 || entryAt(place - 1).key == key) return slot;
    }
}

std::optional<std::string> CompactStringMap::get(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t place = slots_[slotOf(key)];
    if (place == 0) return std::nullopt;
    return std::string(entryAt(place - 1).value);
}

bool CompactStringMap::set(std::string_view key, std::string_view value) {
    // Sixteen slots take 12 entries; the 13th gives 52 > 48 and doubles the table. This comes
    // before slotOf(), whose result a rehash would make stale.
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t slot = slotOf(key);
    if (const std::uint32_t old = slots_[slot]; old != 0 && entryAt(old - 1).value == value) return true;
    auto offset = blocks_.append(key, value);
    if (!offset) {
        dropReplaced();
        offset = blocks_.append(key, value);
        if (!offset) return false;
    }
    // Read after a compaction, which moves the entries.
    if (const std::uint32_t old = slots_[slot]; old != 0) {
        replacedBytes_ += entryAt(old - 1).bytes;
    } else {
        ++count_;
    }
    slots_[slot] = *offset + 1;
    // With 100 bytes held, 51 replaced ones trigger the copy and 50 do not.
    if (replacedBytes_ * 2 > blocks_.bytes()) dropReplaced();
    return true;
}

void CompactStringMap::grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

void CompactStringMap::rehash(std::size_t slots) {
    std::vector<std::uint32_t> old(slots, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t place : old) {
        if (place == 0) continue;
        // The keys are distinct already, so the first free slot will do and no texts are compared.
        std::size_t slot = hashOf(entryAt(place - 1).key) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = place;
    }
}

void CompactStringMap::dropReplaced() {
    if (replacedBytes_ == 0) return;
    Blocks kept;
    std::vector<std::uint32_t> places(slots_.size(), 0);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        if (slots_[slot] == 0) continue;
        const Entry entry = entryAt(slots_[slot] - 1);
        const auto offset = kept.append(entry.key, entry.value);
        // Packed in another order the entries could in theory span one
        // step more than before; then the map stays as it is.
        if (!offset) return;
        // The entry keeps its slot, as neither its key nor the table size changed; set() relies on
        // this to go on using its slot after a compaction.
        places[slot] = *offset + 1;
    }
    blocks_ = std::move(kept);
    slots_ = std::move(places);
    replacedBytes_ = 0;
}

StringMap CompactStringMap::toMap() const {
    StringMap map;
    map.reserve(count_);
    for (const std::uint32_t place : slots_) {
        if (place == 0) continue;
        const Entry entry = entryAt(place - 1);
        map.emplace(entry.key, entry.value);
    }
    return map;
}

// The callback must not call set() on this map: that can move the texts behind the views it was
// given.
void CompactStringMap::forEachInKeyOrder(const HelperCacheEntry& each) const {
    std::vector<std::uint32_t> places;
    places.reserve(count_);
    for (const std::uint32_t place : slots_)
        if (place != 0) places.push_back(place);
    std::sort(places.begin(), places.end(),
              [this](std::uint32_t a, std::uint32_t b) { return entryAt(a - 1).key < entryAt(b - 1).key; });
    for (const std::uint32_t place : places) {
        const Entry entry = entryAt(place - 1);
        each(entry.key, entry.value);
    }
}

}  // namespace framework::contacts
