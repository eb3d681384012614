/*
 * Stores the 32-byte scalar inside the object and exposes it through DhPrivateKey, so code holding
 * only a base reference can copy, compare or read it.
 */
#pragma once
// Curve25519 private key: the clamped X25519 scalar, 32 bytes. Wiped on
// destruction.

#include "dazerer/DhPrivateKey.h"

namespace duzi {

class Ec255PrivateKey final : public DhPrivateKey {
public:
    static constexpr size_t KEY_LENGTH = 32;

    // From 32 key bytes.
    explicit Ec255PrivateKey(const uint8_t* data);
    Ec255PrivateKey(const Ec255PrivateKey& other);
    ~Ec255PrivateKey() override;

    Ec255PrivateKey& operator=(const Ec255PrivateKey& other);
    // Needed beside the overload above, which takes the derived type and so does not override the
    // base's pure virtual assignment.
    DhPrivateKey& operator=(const DhPrivateKey& other) override;
    bool operator==(const DhPrivateKey& other) const override;

    void serialize(uint8_t* out) const override;
    std::string serialize() const override;
    int getType() const override;
    size_t getEncodedSize() const override { return KEY_LENGTH; }
    void getPrivateKey(uint8_t* out) const override;
    // Points into this object, so it is valid only while the key lives.
    const uint8_t* privateData() const override { return keyData_; }

private:
    uint8_t keyData_[KEY_LENGTH] = {};
};

} // namespace duzi
