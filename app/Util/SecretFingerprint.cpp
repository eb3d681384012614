/*
 * Turns secrets into keyed hashes for log lines. saltedPrint settles the salt and passes it with
 * the secret to fingerprint, which takes the mutex, has key() supply the key and prints the HMAC
 * as hex. The key is looked up on first use and then cached in key_, so one object reads the store
 * at most once.
 */
#include "app/Util/SecretFingerprint.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "QVLogging/Logger.h"
#include "platform/KeychainStore.h"
#include "pjsipkit/UUID.h"

namespace app {
namespace {

SecretFingerprint::Bytes randomKey() {
    SecretFingerprint::Bytes key(SecretFingerprint::kKeyLength);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        // Without entropy the lines must still not be guessable from the
        // hash alone; an all-zero key would be. Refuse to fingerprint then.
        key.clear();
    }
    return key;
}

// Two lowercase digits per byte, high half first: 0xA3 becomes "a3". A key is stored without
// separator, as 64 characters; a 32-byte digest printed with ":" has 64 digits and 31 colons.
std::string hex(const std::uint8_t* bytes, std::size_t length, const char* separator = "") {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0) text += separator;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Reads back what hex() writes for a key: "a3" gives 10 * 16 + 3 = 163. Another length, an
// uppercase digit or a separator gives nullopt, which key() treats as a damaged item.
std::optional<SecretFingerprint::Bytes> fromHex(const std::string& text) {
    if (text.size() != 2 * SecretFingerprint::kKeyLength) return std::nullopt;
    SecretFingerprint::Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

}  // namespace

SecretFingerprint::SecretFingerprint(std::shared_ptr<platform::KeychainStore> store, std::string group)
    : store_(std::move(store)), group_(std::move(group)) {}

// The caller must hold mutex_, since key_ is filled here without locking. An empty key from
// randomKey() is cached too, so the object then answers "unavailable" from there on.
const SecretFingerprint::Bytes& SecretFingerprint::key() {
    if (key_) return *key_;
    if (store_) {
        const auto stored = store_->read(kKeyAccount, group_);
        if (stored.ok()) {
            if (auto bytes = fromHex(stored.data)) return key_.emplace(std::move(*bytes));
        }
        Bytes made = randomKey();
        // Only a missing (or damaged) item is replaced; a locked store keeps
        // its key and this process uses one of its own.
        if (!made.empty() && (stored.ok() || stored.status == platform::KeychainStatus::notFound)) {
            (void)store_->write(kKeyAccount, group_, hex(made.data(), made.size()));
        }
        return key_.emplace(std::move(made));
    }
    return key_.emplace(randomKey());
}

std::string SecretFingerprint::fingerprint(const std::string& secret, const std::string& salt) {
    std::lock_guard lock(mutex_);
    const Bytes& k = key();
    if (k.empty()) return "unavailable";
    const std::string text = secret + "-" + salt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(text.data()),
             text.size(), digest, &length) == nullptr) {
        return "unavailable";
    }
    return hex(digest, length, ":");
}

std::string SecretFingerprint::newSalt() { return sip::UUID::random().toString(); }

void SecretFingerprint::saltedPrint(qvlogging::Logger& logger, const std::string& message, const std::string& secret,
                                    std::optional<std::string> salt) {
    // Settled once, because the salt that is printed must be the one that was hashed.
    const std::string used = salt ? *salt : newSalt();
    logger.warning(message + ": Salt: " + used + " Hash: " + fingerprint(secret, used));
}

}  // namespace app
