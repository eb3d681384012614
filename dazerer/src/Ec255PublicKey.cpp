/*
 * Keeps a public key as raw bytes and converts it to and from an encoded form, one type byte
 * followed by the key.
 */
#include "dazerer/Ec255PublicKey.h"

#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <cstring>

namespace duzi {

Ec255PublicKey::Ec255PublicKey(const uint8_t* data)
{
    std::memcpy(keyData_, data, KEY_LENGTH);
}

Ec255PublicKey::Ec255PublicKey(const std::string& encoded)
{
    // An input of any other size is logged and no key bytes are taken from it.
    if (encoded.size() != KEY_LENGTH + 1) {
        LOGGER(ERROR, __func__, " <-- wrong encoded key length: ", encoded.size());
        return;
    }
    // Starts at offset 1, past the type byte that serialize() puts in front.
    std::memcpy(keyData_, encoded.data() + 1, KEY_LENGTH);
}

Ec255PublicKey::Ec255PublicKey(const Ec255PublicKey& other) : DhPublicKey(other)
{
    std::memcpy(keyData_, other.keyData_, KEY_LENGTH);
}

Ec255PublicKey::~Ec255PublicKey()
{
    memset_volatile(keyData_, 0, KEY_LENGTH);
}

Ec255PublicKey& Ec255PublicKey::operator=(const Ec255PublicKey& other)
{
    if (this != &other) {
        std::memcpy(keyData_, other.keyData_, KEY_LENGTH);
    }
    return *this;
}

DhPublicKey& Ec255PublicKey::operator=(const DhPublicKey& other)
{
    if (this == &other) {
        return *this;
    }
    // As with private keys, assigning another type zeroes this key.
    if (other.getType() != getType()) {
        memset_volatile(keyData_, 0, KEY_LENGTH);
        return *this;
    }
    std::memcpy(keyData_, other.getPublicKeyPointer(), KEY_LENGTH);
    return *this;
}

bool Ec255PublicKey::operator==(const DhPublicKey& other) const
{
    if (this == &other) {
        return true;
    }
    if (other.getType() != getType()) {
        return false;
    }
    // These bytes are not secret, so memcmp may stop at the first difference.
    return std::memcmp(keyData_, other.getPublicKeyPointer(), KEY_LENGTH) == 0;
}

std::string Ec255PublicKey::serialize() const
{
    std::string encoded(KEY_LENGTH + 1, '\0');
    encoded[0] = static_cast<char>(Curve25519);
    std::memcpy(encoded.data() + 1, keyData_, KEY_LENGTH);
    return encoded;
}

uint8_t* Ec255PublicKey::getPublicKey(uint8_t* out) const
{
    std::memcpy(out, keyData_, KEY_LENGTH);
    return out;
}

// Without the type byte the result is one byte shorter than that of serialize(), so the string
// constructor does not accept it.
std::string Ec255PublicKey::getPublicKey() const
{
    return std::string(reinterpret_cast<const char*>(keyData_), KEY_LENGTH);
}

} // namespace duzi
