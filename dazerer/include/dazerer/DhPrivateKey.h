#pragma once
// Abstract private key of the messaging library. Its one implementation is
// Ec255PrivateKey; the encoded form is the 32 key bytes with no type byte.

#include <cstddef>
#include <cstdint>
#include <string>

namespace duzi {

class DhPrivateKey {
public:
    virtual ~DhPrivateKey() = default;

    // Copies the key bytes into out.
    virtual void serialize(uint8_t* out) const = 0;
    virtual std::string serialize() const = 0;
    virtual int getType() const = 0;
    // From a key of another type the key becomes all zeros.
    virtual DhPrivateKey& operator=(const DhPrivateKey& other) = 0;
    virtual bool operator==(const DhPrivateKey& other) const = 0;
    virtual size_t getEncodedSize() const = 0;
    virtual void getPrivateKey(uint8_t* out) const = 0;
    virtual const uint8_t* privateData() const = 0;

protected:
    DhPrivateKey() = default;
    DhPrivateKey(const DhPrivateKey&) = default;
};

} // namespace duzi
