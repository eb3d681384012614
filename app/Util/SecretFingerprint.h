#pragma once
// Fingerprint log lines that let a reader of the logs compare secrets
// without seeing them: "<message>: Salt: <uuid> Hash: <xx:xx:...>". The hash
// is HMAC-SHA256 of "<secret>-<salt>" under a random key of this
// installation, kept in the keychain and never logged, so lines carried off
// in uploaded logs cannot be used to guess the secrets offline. Lines with
// the same salt have equal hashes exactly when their secrets are equal.
// Thread-safe.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class KeychainStore;
}
namespace qvlogging {
class Logger;
}

namespace app {

class SecretFingerprint {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* kKeyAccount = "QZKeychainLogFingerprintKey";
    static constexpr std::size_t kKeyLength = 32;

    // The key is read from (or made and stored in) `store` under `group`;
    // without a store, or when it cannot be read or written, a random key
    // lives for this process only.
    SecretFingerprint(std::shared_ptr<platform::KeychainStore> store, std::string group);

    // "xx:xx:..." of HMAC-SHA256(key, secret + "-" + salt).
    std::string fingerprint(const std::string& secret, const std::string& salt);
    // Logs the line at warning level; no salt: a new random UUID.
    void saltedPrint(qvlogging::Logger& logger, const std::string& message, const std::string& secret,
                     std::optional<std::string> salt = std::nullopt);

    static std::string newSalt();

private:
    const Bytes& key();

    std::shared_ptr<platform::KeychainStore> store_;
    std::string group_;
    std::mutex mutex_;
    std::optional<Bytes> key_;
};

}  // namespace app
