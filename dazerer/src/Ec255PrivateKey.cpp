/*
 * Keeps a private key as a fixed array of raw bytes that is copied in and out whole and
 * overwritten on destruction.
 */
#include "dazerer/Ec255PrivateKey.h"

#include "dazerer/DhPublicKey.h"
#include "dazerer/Utilities.h"

#include <openssl/crypto.h>

#include <cstring>

namespace duzi {

// Needs at least KEY_LENGTH readable bytes and stores them as given, without clamping.
Ec255PrivateKey::Ec255PrivateKey(const uint8_t* data)
{
    std::memcpy(keyData_, data, KEY_LENGTH);
}

Ec255PrivateKey::Ec255PrivateKey(const Ec255PrivateKey& other) : DhPrivateKey(other)
{
    std::memcpy(keyData_, other.keyData_, KEY_LENGTH);
}

Ec255PrivateKey::~Ec255PrivateKey()
{
    // A plain memset on an object about to die may be optimised away as a dead store.
    memset_volatile(keyData_, 0, KEY_LENGTH);
}

Ec255PrivateKey& Ec255PrivateKey::operator=(const Ec255PrivateKey& other)
{
    if (this != &other) {
        std::memcpy(keyData_, other.keyData_, KEY_LENGTH);
    }
    return *this;
}

DhPrivateKey& Ec255PrivateKey::operator=(const DhPrivateKey& other)
{
    if (this == &other) {
        return *this;
    }
    // A key of another type leaves this one all zero instead of keeping the old key.
    if (other.getType() != getType()) {
        memset_volatile(keyData_, 0, KEY_LENGTH);
        return *this;
    }
    std::memcpy(keyData_, other.privateData(), KEY_LENGTH);
    return *this;
}

bool Ec255PrivateKey::operator==(const DhPrivateKey& other) const
{
    if (this == &other) {
        return true;
    }
    if (other.getType() != getType()) {
        return false;
    }
    // Secret bytes: compare without an early exit.
    return CRYPTO_memcmp(keyData_, other.privateData(), KEY_LENGTH) == 0;
}

void Ec255PrivateKey::serialize(uint8_t* out) const
{
    std::memcpy(out, keyData_, KEY_LENGTH);
}

// Raw bytes that may include zeros, so go by the string's size; there is no leading type byte.
std::string Ec255PrivateKey::serialize() const
{
    return std::string(reinterpret_cast<const char*>(keyData_), KEY_LENGTH);
}

int Ec255PrivateKey::getType() const
{
    return Curve25519;
}

void Ec255PrivateKey::getPrivateKey(uint8_t* out) const
{
    std::memcpy(out, keyData_, KEY_LENGTH);
}

} // namespace duzi
