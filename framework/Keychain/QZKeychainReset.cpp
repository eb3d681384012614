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
    if (!storeReachableWithoutWaiting()) {
        log().error("Reset of stored application data skipped: the keychain's store is still opening");
        return;
    }
    auto key = lookupItem<Bytes>(Key::imDataBaseKey);
    if (key.status == KeychainLookupStatus::unavailable || key.status == KeychainLookupStatus::undecodable) {
        log().error("Reset of stored application data skipped: the chat database key cannot be read");
        return;
    }

    // Only our own items; other programs share the desktop keyring. The key's
    // own item is never deleted, so no crash or failed write between two
    // steps can leave the chat databases without their key.
    if (hasKeychain()) {
        const platform::KeychainItemName keyItem{std::string(kKeyPrefix) + std::string(rawValue(Key::imDataBaseKey)),
                                                 state_->accessGroup};
        if (auto reply = state_->store->removeAllExcept({keyItem}); !reply.ok()) {
            log().error("Could not remove all keychain items (" + std::string(platform::describe(reply.status)) + ") " +
                        reply.message);
        }
    }

    if (preferences && !Davirazizu::config().mainAppIdentifier().empty()) {
        for (const auto& entry : preferences->dictionaryRepresentation()) preferences->remove(entry.first);
    }

    clearCache();
    setKeychainMigrationCompleted(true);
    if (!key.value) return;
    // The kept item normally reads back as it was; only a key that lived in
    // this process's cache alone (a store that refused it earlier) is
    // written, and checked.
    auto kept = loadItemFromKeychain<Bytes>(Key::imDataBaseKey);
    if (kept.value == key.value) return;
    if (!save(key.value, Key::imDataBaseKey).ok() || loadItemFromKeychain<Bytes>(Key::imDataBaseKey).value != key.value) {
        log().error("The chat database key could not be stored again after the reset");
    }
}

}  // namespace framework
