#include "framework/Contacts/ContactMappingService.h"

#include "../L10n/UnicodeText.h"
#include "framework/Keychain/QZKeychain.h"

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
    return detail::characterCount(number) <= static_cast<std::uint64_t>(limit);
}

}  // namespace framework
