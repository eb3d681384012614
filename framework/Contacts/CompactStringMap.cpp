#include "CompactStringMap.h"

#include <algorithm>
#include <functional>

namespace framework::contacts {

namespace {

void appendLength(std::string& block, std::size_t length) {
    // Seven bits a byte, the high bit set on all but the last.
    while (length >= 0x80) {
        block.push_back(static_cast<char>((length & 0x7F) | 0x80));
        length >>= 7;
    }
    block.push_back(static_cast<char>(length));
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

CompactStringMap::Entry CompactStringMap::entryAt(std::uint32_t offset) const {
    const char* begin = block_.data() + offset;
    const char* at = begin;
    const std::size_t keyLength = readLength(at);
    const std::size_t valueLength = readLength(at);
    const std::string_view key(at, keyLength);
    const std::string_view value(at + keyLength, valueLength);
    return {key, value, static_cast<std::size_t>(at - begin) + keyLength + valueLength};
}

std::size_t CompactStringMap::slotOf(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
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
    // Lengths take at most ten bytes each.
    if (block_.size() + key.size() + value.size() + 20 >= UINT32_MAX) {
        dropReplaced();
        if (block_.size() + key.size() + value.size() + 20 >= UINT32_MAX) return false;
    }
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t slot = slotOf(key);
    if (const std::uint32_t old = slots_[slot]; old != 0) {
        const Entry entry = entryAt(old - 1);
        if (entry.value == value) return true;
        replacedBytes_ += entry.bytes;
    } else {
        ++count_;
    }
    const auto offset = static_cast<std::uint32_t>(block_.size());
    appendLength(block_, key.size());
    appendLength(block_, value.size());
    block_.append(key).append(value);
    slots_[slot] = offset + 1;
    if (replacedBytes_ * 2 > block_.size()) dropReplaced();
    return true;
}

void CompactStringMap::grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

void CompactStringMap::rehash(std::size_t slots) {
    std::vector<std::uint32_t> old(slots, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t place : old) {
        if (place == 0) continue;
        std::size_t slot = hashOf(entryAt(place - 1).key) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = place;
    }
}

void CompactStringMap::dropReplaced() {
    if (replacedBytes_ == 0) return;
    std::string kept;
    kept.reserve(block_.size() - replacedBytes_);
    for (std::uint32_t& place : slots_) {
        if (place == 0) continue;
        const Entry entry = entryAt(place - 1);
        const auto offset = static_cast<std::uint32_t>(kept.size());
        kept.append(block_, place - 1, entry.bytes);
        place = offset + 1;
    }
    block_ = std::move(kept);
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
