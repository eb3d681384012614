#pragma once
// Curve25519 public key: the X25519 u-coordinate, 32 bytes little-endian.
// Wiped on destruction.

#include "dazerer/DhPublicKey.h"

namespace duzi {

class Ec255PublicKey final : public DhPublicKey {
public:
    static constexpr size_t KEY_LENGTH = 32;

    // From 32 raw key bytes.
    explicit Ec255PublicKey(const uint8_t* data);
    // From the 33-byte encoded form (type byte 1 first). Use
    // EcCurve::decodePoint for data that is not known to be well formed: a
    // string of another length gives an all-zero key.
    explicit Ec255PublicKey(const std::string& encoded);
    Ec255PublicKey(const Ec255PublicKey& other);
    ~Ec255PublicKey() override;

    Ec255PublicKey& operator=(const Ec255PublicKey& other);
    DhPublicKey& operator=(const DhPublicKey& other) override;
    bool operator==(const DhPublicKey& other) const override;

    std::string serialize() const override;
    int getType() const override { return Curve25519; }
    size_t getEncodedSize() const override { return KEY_LENGTH + 1; }
    size_t getSize() const override { return KEY_LENGTH; }
    uint8_t* getPublicKey(uint8_t* out) const override;
    std::string getPublicKey() const override;
    const uint8_t* getPublicKeyPointer() const override { return keyData_; }

private:
    uint8_t keyData_[KEY_LENGTH] = {};
};

} // namespace duzi
