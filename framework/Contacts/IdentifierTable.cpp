#include "framework/Contacts/IdentifierTable.h"

#include <functional>

namespace framework {

std::size_t IdentifierTable::Builder::slotOf(std::string_view identifier) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(identifier) & mask;
    for (;;) {
        const std::uint32_t held = slots_[slot];
        if (held == 0) return slot;
        const std::uint32_t position = held - 1;
        const std::uint32_t begin = position == 0 ? 0 : ends_[position - 1];
        if (std::string_view(characters_).substr(begin, ends_[position] - begin) == identifier) return slot;
        slot = (slot + 1) & mask;
    }
}

void IdentifierTable::Builder::grow() {
    // At most half the slots taken, so that a probe ends soon.
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (const std::uint32_t held : old) {
        if (held == 0) continue;
        const std::uint32_t position = held - 1;
        const std::uint32_t begin = position == 0 ? 0 : ends_[position - 1];
        slots_[slotOf(std::string_view(characters_).substr(begin, ends_[position] - begin))] = held;
    }
}

std::uint32_t IdentifierTable::Builder::add(std::string_view identifier) {
    // A contact's forms come one after the other: its identifier is then
    // the last one added, found without hashing.
    if (!ends_.empty()) {
        const std::uint32_t last = static_cast<std::uint32_t>(ends_.size() - 1);
        const std::uint32_t begin = last == 0 ? 0 : ends_[last - 1];
        if (std::string_view(characters_).substr(begin) == identifier) return last;
    }
    if (2 * (ends_.size() + 1) > slots_.size()) grow();
    const std::size_t slot = slotOf(identifier);
    if (slots_[slot] != 0) return slots_[slot] - 1;
    characters_ += identifier;
    ends_.push_back(static_cast<std::uint32_t>(characters_.size()));
    slots_[slot] = static_cast<std::uint32_t>(ends_.size());
    return static_cast<std::uint32_t>(ends_.size() - 1);
}

std::shared_ptr<const IdentifierTable> IdentifierTable::Builder::build() && {
    auto table = std::make_shared<IdentifierTable>();
    characters_.shrink_to_fit();
    ends_.shrink_to_fit();
    table->characters_ = std::move(characters_);
    table->ends_ = std::move(ends_);
    characters_.clear();
    ends_.clear();
    slots_ = {};
    return table;
}

}  // namespace framework
