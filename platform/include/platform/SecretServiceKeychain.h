#pragma once
// Keychain item store on the desktop's Secret Service (libsecret). Items are
// of our own schema with the string attributes "account" and "group"; only
// items of that schema are ever read or deleted. A locked keyring answers
// unavailable: nothing here unlocks it or prompts.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeychainStore.h"
#include "platform/Result.h"

namespace platform {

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

private:
    struct Impl;
    SecretServiceKeychain(std::string schemaName, std::unique_ptr<Impl> impl);

    std::string schemaName_;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

}  // namespace platform
