#include <framework/Keychain/QZKeychain.h>

#include <framework/Edition/Davirazizu.h>

#include <QVLogging/Logger.h>

#include "QZKeychainState.h"

#include "platform/DefaultsSuite.h"
#include "platform/KeychainStore.h"

namespace framework {

void QZKeychain::resetAppData() { resetAppData(platform::DefaultsSuite::standard()); }

void QZKeychain::resetAppData(const std::shared_ptr<platform::DefaultsSuite>& preferences) {
    // The chat database key must survive: when it cannot be read for certain,
    // nothing is deleted (the databases on disk would become unreadable).
    auto key = lookupItem<Bytes>(Key::imDataBaseKey);
    if (key.status == KeychainLookupStatus::unavailable || key.status == KeychainLookupStatus::undecodable) {
        log().error("Reset of stored application data skipped: the chat database key cannot be read");
        return;
    }

    // Only our own items; other programs share the desktop keyring.
    if (hasKeychain()) {
        if (auto reply = state_->store->removeAll(); !reply.ok()) {
            log().error("Could not remove all keychain items (" + std::string(platform::describe(reply.status)) + ") " +
                        reply.message);
        }
    }

    if (preferences && !Davirazizu::config().mainAppIdentifier().empty()) {
        for (const auto& entry : preferences->dictionaryRepresentation()) preferences->remove(entry.first);
    }

    clearCache();
    setKeychainMigrationCompleted(true);
    save(key.value, Key::imDataBaseKey);
}

}  // namespace framework
