/*
 * Collects chat addresses, names and number forms into two arena-backed tables and writes each out
 * sorted, one entry a key. add() pushes one name and, for each of its forms, a record pointing
 * back at that name by position. forEachForm() and forEachName() sort by key and then by the order
 * added, so the entry added last ends its run of equal keys and is the one passed on. Positions
 * stay usable as indexes only until names_ is sorted.
 */
#include "ChatNameMerge.h"

#include <algorithm>
#include <cstring>

namespace framework::contacts {

ChatNameMerge::ChatNameMerge(std::size_t expectedNames, std::size_t expectedForms) {
    names_.reserve(expectedNames);
    // The estimate counts a form several contacts of one source share once;
    // the merge holds it once for each of them.
    forms_.reserve(2 * expectedForms);
}

std::string_view ChatNameMerge::keep(std::string_view text) {
    if (text.empty()) return {};
    auto* copy = static_cast<char*>(arena_.resource()->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return {copy, text.size()};
}

void ChatNameMerge::add(std::string_view address, std::string_view name, const std::set<std::string>& forms,
                        const IdentifierMap* held) {
    const auto position = static_cast<std::uint32_t>(names_.size());
    const auto keptName = keep(name);
    names_.push_back({address.data(), keptName.data(), static_cast<std::uint32_t>(address.size()),
                      static_cast<std::uint32_t>(keptName.size()), position});
    for (const auto& form : forms) {
        std::optional<std::string_view> stored;
        if (held != nullptr) stored = held->storedKey(form);
        const auto kept = stored ? *stored : keep(form);
        forms_.push_back({kept.data(), static_cast<std::uint32_t>(kept.size()), position});
    }
}

void ChatNameMerge::forEachForm(const HelperCacheEntry& each) {
    std::sort(forms_.begin(), forms_.end(), [](const Form& a, const Form& b) {
        const int order = a.view().compare(b.view());
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (std::size_t at = 0; at < forms_.size(); ++at) {
        // Equal forms lie side by side with the highest position last. A form added with names 0
        // and 2 sorts as 0, 2; the first is skipped and the address of name 2 is passed on.
        if (at + 1 < forms_.size() && forms_[at + 1].view() == forms_[at].view()) continue;
        each(forms_[at].view(), names_[forms_[at].name].address());
    }
}

void ChatNameMerge::forEachName(const HelperCacheEntry& each) {
    std::sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) {
        const int order = a.address().compare(b.address());
        return order != 0 ? order < 0 : a.order < b.order;
    });
    for (std::size_t at = 0; at < names_.size(); ++at) {
        if (at + 1 < names_.size() && names_[at + 1].address() == names_[at].address()) continue;
        each(names_[at].address(), names_[at].name());
    }
}

}  // namespace framework::contacts
