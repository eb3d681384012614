/*
 * Holds the one installed environment of settings and lookups that number matching reads, guarded
 * by a mutex. current() builds the process default on first use and hands out shared ownership, so
 * a caller's environment stays valid when a Scope swaps the installed one. A Scope puts its own in
 * place for its lifetime and then restores the one before.
 */
#include "framework/Contacts/ContactEnvironment.h"

#include <mutex>

#include "framework/Contacts/Contact.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/Keychain/IMUserData.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace framework {

namespace {

struct InstalledContactEnvironment {
    std::mutex mutex;
    std::shared_ptr<const ContactEnvironment> environment;
};

InstalledContactEnvironment& installedContactEnvironment() {
    // Never deleted, so the mutex still works for code that runs while statics are destroyed.
    static auto* slot = new InstalledContactEnvironment();
    return *slot;
}

}  // namespace

NumberFormatter& ContactEnvironment::numberFormatter() const {
    return formatter != nullptr ? *formatter : NumberFormatter::shared();
}

ContactEnvironment ContactEnvironment::processDefault() {
    // The callbacks look up their services when called, not here. current() runs this under its
    // lock, and a service asking for current() at this point would block on the same mutex.
    ContactEnvironment e;
    e.authInfo = [] { return QZKeychain::shared().authInfo(); };
    e.chatUserName = []() -> std::optional<std::string> {
        if (auto user = QZKeychain::shared().imUserData()) return user->username;
        return std::nullopt;
    };
    e.usePrettyPrintedNumbers = [] { return SharedDefaults::shared().usePrettyPrintedNumbers.wrappedValue(); };
    e.isInternal = [](std::string_view number) { return ContactMappingService::shared().isInternal(number); };
    e.maximumLenghtOfInternalNumbers = [] { return ContactMappingService::shared().maximumLenghtOfInternalNumbers(); };
    e.participantsWithNumber = [](std::string_view number) {
        return ContactMappingService::shared().contacts(number, allContactTypes(ContactTypes::participant));
    };
    e.contactOfKurzwahl = [](const Kurzwahl& key) {
        return ContactMappingService::shared().contact(key, {ContactTypes::kurzwahl});
    };
    return e;
}

std::shared_ptr<const ContactEnvironment> ContactEnvironment::current() {
    auto& slot = installedContactEnvironment();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.environment) slot.environment = std::make_shared<const ContactEnvironment>(processDefault());
    return slot.environment;
}

ContactEnvironment::Scope::Scope(ContactEnvironment environment) {
    // Taken before the lock, since current() locks the same non-recursive mutex.
    previous_ = current();
    auto& slot = installedContactEnvironment();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.environment = std::make_shared<const ContactEnvironment>(std::move(environment));
}

// Scopes must end in the reverse order of their start, or an older environment comes back while a
// newer Scope is still open.
ContactEnvironment::Scope::~Scope() {
    auto& slot = installedContactEnvironment();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.environment = std::move(previous_);
}

}  // namespace framework
