#pragma once
// Keychain item store on the desktop's Secret Service (libsecret). Items are
// of our own schema with the string attributes "account" and "group"; only
// items of that schema are ever read or deleted. A locked keyring answers
// unavailable: nothing here unlocks it or prompts, but a read that finds it
// locked may watch for the user to unlock it (watchForUnlock); so may a
// delete it refused.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeychainStore.h"
#include "platform/Result.h"

namespace platform {

class KeyringUnlockWatch;

class SecretServiceKeychain final : public KeychainStore {
public:
    // Connects to the Secret Service of the session bus; an error when none
    // answers within `timeout` (the bus's handshake included).
    static Result<std::unique_ptr<SecretServiceKeychain>> connect(std::string schemaName,
                                                                  std::chrono::milliseconds timeout = kOpenTimeout);
    // Long enough for a keyring daemon that the bus starts on demand.
    static constexpr std::chrono::milliseconds kOpenTimeout{3000};
    ~SecretServiceKeychain() override;

    std::string_view kind() const override { return "secret-service"; }
    KeychainData read(std::string_view account, std::string_view group) override;
    KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override;
    KeychainReply remove(std::string_view account, std::string_view group) override;
    KeychainReply removeAllExcept(const std::vector<KeychainItemName>& keep) override;
    using KeychainStore::removeAll;

    const std::string& schemaName() const { return schemaName_; }

    // From now on, a read or delete that finds our items locked watches the keyring
    // until they are unlocked, then runs `unlocked` once, on a thread of the
    // store's own; a later locked read watches again. Set before the store
    // is shared.
    void watchForUnlock(std::function<void()> unlocked);

private:
    struct Impl;
    SecretServiceKeychain(std::string schemaName, std::unique_ptr<Impl> impl);
    // A read or delete found the items of `account` and `group` locked: starts a
    // watch of them unless one runs.
    void watchUntilUnlocked(std::string_view account, std::string_view group);

    std::string schemaName_;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
    std::function<void()> unlocked_;
    std::mutex watchMutex_;
    // Last: it asks impl_ until it has ended (under watchMutex_).
    std::unique_ptr<KeyringUnlockWatch> watch_;
};

}  // namespace platform
