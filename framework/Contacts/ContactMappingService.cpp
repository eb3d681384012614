#include "framework/Contacts/ContactMappingService.h"

#include "../L10n/UnicodeText.h"
#include "framework/Keychain/QZKeychain.h"

#include <algorithm>

namespace framework {

ContactMappingService& ContactMappingService::shared() {
    // Never destroyed: other threads may still ask while the process exits.
    static auto* instance = new ContactMappingService(QZKeychain::shared());
    return *instance;
}

ContactMappingService::ContactMappingService(QZKeychain& keychain) : keychain_(keychain) {}

std::optional<std::int64_t> ContactMappingService::_maximumLenghtOfInternalNumbers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maximumLength_;
}

void ContactMappingService::set_maximumLenghtOfInternalNumbers(std::optional<std::int64_t> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    maximumLength_ = value;
}

std::int64_t ContactMappingService::maximumLenghtOfInternalNumbers() {
    if (auto known = _maximumLenghtOfInternalNumbers()) return *known;
    // Two threads may both get here; they read the same item.
    const std::int64_t stored = keychain_.loadItem<std::int64_t>(QZKeychainKey::maximumLenghtOfInternalNumbers)
                                    .value_or(kDefaultMaximumLenghtOfInternalNumbers);
    set_maximumLenghtOfInternalNumbers(stored);
    return stored;
}

void ContactMappingService::setMaximumLenghtOfInternalNumbers(std::int64_t value) {
    set_maximumLenghtOfInternalNumbers(value);
    (void)keychain_.save(std::optional<std::int64_t>(value), QZKeychainKey::maximumLenghtOfInternalNumbers);
}

bool ContactMappingService::isInternal(std::string_view number) {
    const std::int64_t limit = maximumLenghtOfInternalNumbers();
    if (limit < 0) return false;
    // Every number asked of the normaliser passes here: settle the usual
    // cases without the grapheme breaker. No text has more characters than
    // bytes, and plain ASCII has one character per byte except CR LF.
    if (number.size() <= static_cast<std::uint64_t>(limit)) return true;
    if (std::all_of(number.begin(), number.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::uint64_t count = number.size();
        for (std::size_t i = 0; i + 1 < number.size(); ++i) count -= (number[i] == '\r' && number[i + 1] == '\n');
        return count <= static_cast<std::uint64_t>(limit);
    }
    return detail::characterCount(number) <= static_cast<std::uint64_t>(limit);
}

std::vector<ContactTypes> allContactTypes(ContactTypes except) {
    std::vector<ContactTypes> kinds;
    for (ContactTypes kind : {ContactTypes::favorit, ContactTypes::kurzwahl, ContactTypes::localContact,
                              ContactTypes::globalContact, ContactTypes::defaultUser, ContactTypes::participant}) {
        if (kind != except) kinds.push_back(kind);
    }
    return kinds;
}

std::vector<std::shared_ptr<Contact>> ContactMappingService::contacts(std::string_view, const std::vector<ContactTypes>&) {
    // No source list has been delivered to this index.
    return {};
}

}  // namespace framework
