/*
 * Derives what a contact shows, sorts by and matches on from its name parts, company and phone
 * numbers. displayName() feeds the search in matches() and the tail of the sort string, so a
 * change to its fallbacks changes both. The lookups by number fetch phoneNumbers() anew and skip
 * null entries, while the compare forms come from ContactMappingService::compareHandles(). The
 * sort order is one process-wide atomic, read when a sort string is built.
 */
#include "framework/Contacts/Contact.h"

#include <algorithm>
#include <atomic>

#include "framework/L10n/UnicodeText.h"
#include "ContactText.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"

namespace framework {

namespace {

std::atomic<ContactSort::Order>& sortOrderSlot() {
    // A function-local static is ready on first use, whatever order the program's globals are set
    // up in.
    static std::atomic<ContactSort::Order> order{ContactSort::Order::familyName};
    return order;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

ContactSort::Order ContactSort::sortOrder() { return sortOrderSlot().load(); }
void ContactSort::setSortOrder(Order order) { sortOrderSlot().store(order); }

std::string extractInitials(std::string_view text) {
    if (text.empty()) return "#";
    const auto chars = contacts::characters(text);
    if (contacts::allLetters(chars.front())) {
        const auto parts = contacts::splitAtNameSpace(text);
        // If the text splits into Anna, Maria and Berg, its first character and that of the last
        // part give AB.
        if (parts.size() >= 2 && !parts.back().empty()) {
            return contacts::uppercased(chars.front() + contacts::characters(parts.back()).front());
        }
    }
    const std::string trimmed = contacts::trimNameSpace(text);
    const auto trimmedChars = contacts::characters(trimmed);
    // Up to three characters are kept whole, so 12 stays 12, while a longer text that is not all
    // letters gives # below.
    if (trimmedChars.size() < 4) return contacts::uppercased(trimmed);
    if (!contacts::allLetters(text)) return "#";
    return contacts::uppercased(chars[0] + chars[1] + chars[2]);
}

std::string Contact::extendedDisplayName(int) const { return displayName(); }

std::string Contact::displayName() const {
    const PersonNameComponents name = nameComponents();
    if (std::string formatted = name.formatted(); !formatted.empty()) return formatted;
    for (const auto* part : {&name.familyName, &name.givenName, &name.nickname}) {
        if (present(*part)) return **part;
    }
    if (auto organisation = company(); present(organisation)) return *organisation;
    return L10n::unknown();
}

std::optional<std::string> Contact::imUser() {
    // A stored handle wins; handles are generated from the numbers only without one.
    if (auto stored = storedIMHandle()) return stored->handle;
    if (auto generated = PhoneNumber::generateIMHandles(phoneNumbers()); generated && !generated->empty()) {
        return generated->front()->handle;
    }
    return std::nullopt;
}

std::vector<PhoneNumber::Ptr> Contact::generatedIMHandles() const {
    return PhoneNumber::generateIMHandles(phoneNumbers()).value_or(std::vector<PhoneNumber::Ptr>{});
}

std::set<std::string> Contact::allCompareHandles() const {
    std::set<std::string> forms;
    for (const auto& number : phoneNumbers()) {
        if (!number || number->ignoreForMatching()) continue;
        forms.merge(ContactMappingService::compareHandles(number->handle));
    }
    return forms;
}

bool Contact::hasNumber(std::string_view handle) const {
    const auto numbers = phoneNumbers();
    return std::any_of(numbers.begin(), numbers.end(), [&](const auto& n) { return n && n->entspricht(handle); });
}

bool Contact::hasNumber(const VelistoHandleLabel& type) const {
    const auto numbers = phoneNumbers();
    return std::any_of(numbers.begin(), numbers.end(), [&](const auto& n) { return n && n->label == type; });
}

std::optional<std::string> Contact::getLabelValueForNumber(std::string_view number) const {
    for (const auto& candidate : phoneNumbers()) {
        if (candidate && candidate->entspricht(number)) return candidate->labelValue();
    }
    return std::nullopt;
}

bool Contact::matches(std::string_view search) const {
    // An empty search matches every contact, as find() gives position 0 for it.
    return unicode::lowercased(displayName()).find(unicode::lowercased(search)) != std::string::npos;
}

// Anna Berg sorted by family name gives BergAnna followed by the display name, which alone orders
// a contact without given or family name. The string is stored, so after setSortOrder() this must
// run again before the new order shows.
void Contact::calculateSortString() {
    const PersonNameComponents name = nameComponents();
    const std::string given = name.givenName.value_or(std::string());
    const std::string family = name.familyName.value_or(std::string());
    const bool givenFirst = ContactSort::sortOrder() == ContactSort::Order::givenName;
    setSortString((givenFirst ? given + family : family + given) + displayName());
}

}  // namespace framework
