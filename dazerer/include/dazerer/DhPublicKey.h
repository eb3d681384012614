#pragma once
// Abstract public key of the messaging library. Its one implementation is
// Ec255PublicKey; keys travel as std::unique_ptr<const DhPublicKey>.

#include <cstddef>
#include <cstdint>
#include <string>

namespace duzi {

// Curve types; a public key's encoded form starts with its type byte.
enum EcCurveTypes : int {
    Curve25519 = 1,
};

class DhPublicKey {
public:
    virtual ~DhPublicKey() = default;

    // Keys of different type are unequal; otherwise the raw bytes decide.
    virtual bool operator==(const DhPublicKey& other) const = 0;
    // From a key of another type the key becomes all zeros.
    virtual DhPublicKey& operator=(const DhPublicKey& other) = 0;

    // Encoded form: type byte followed by the raw key (33 bytes).
    virtual std::string serialize() const = 0;
    virtual int getType() const = 0;
    virtual size_t getEncodedSize() const = 0;
    // Length of the raw key (32).
    virtual size_t getSize() const = 0;
    // Copies the raw key into out and returns out.
    virtual uint8_t* getPublicKey(uint8_t* out) const = 0;
    virtual std::string getPublicKey() const = 0;
    virtual const uint8_t* getPublicKeyPointer() const = 0;

protected:
    DhPublicKey() = default;
    DhPublicKey(const DhPublicKey&) = default;
};

} // namespace duzi
