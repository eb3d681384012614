#include "framework/Contacts/IdentifierTable.h"

#include <functional>

namespace framework {

namespace {
std::size_t firstSlot(std::string_view identifier, std::size_t mask) {
    return std::hash<std::string_view>{}(identifier) & mask;
}
}  // namespace

std::size_t IdentifierTable::Builder::slotOf(std::string_view identifier) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = firstSlot(identifier, mask);; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0 || slice(characters_, ends_, held - 1) == identifier) return slot;
    }
}

void IdentifierTable::Builder::grow() {
    // At most half the slots taken, so that a probe ends soon. The
    // identifiers held differ from each other: each goes to the first free
    // slot of its probe, with nothing to compare.
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t held : old) {
        if (held == 0) continue;
        std::size_t slot = firstSlot(slice(characters_, ends_, held - 1), mask);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = held;
    }
}

std::uint32_t IdentifierTable::Builder::add(std::string_view identifier) {
    // A contact's forms come one after the other: its identifier is then
    // the last one added, found without hashing.
    if (!ends_.empty()) {
        const auto last = static_cast<std::uint32_t>(ends_.size() - 1);
        if (slice(characters_, ends_, last) == identifier) return last;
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
