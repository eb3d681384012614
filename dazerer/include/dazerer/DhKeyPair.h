#pragma once
// A key pair owns one private and one public key; copies are deep. Pairs
// travel as std::unique_ptr<const DhKeyPair>.

#include <memory>

namespace duzi {

class DhPublicKey;
class DhPrivateKey;

class DhKeyPair {
public:
    // Note the order: public first. Keys of an unsupported type leave that
    // member empty (logged).
    DhKeyPair(const DhPublicKey& publicKey, const DhPrivateKey& privateKey);
    DhKeyPair(const DhKeyPair& other);
    DhKeyPair& operator=(const DhKeyPair& other);
    ~DhKeyPair();

    // Both members are present for every pair made from the library's keys.
    const DhPrivateKey& getPrivateKey() const { return *privateKey_; }
    const DhPublicKey& getPublicKey() const { return *publicKey_; }

    bool hasPrivateKey() const { return privateKey_ != nullptr; }
    bool hasPublicKey() const { return publicKey_ != nullptr; }

private:
    void copyKeys(const DhPublicKey* publicKey, const DhPrivateKey* privateKey);

    // Declared private key first: the public key is destroyed first.
    std::unique_ptr<DhPrivateKey> privateKey_;
    std::unique_ptr<DhPublicKey> publicKey_;
};

} // namespace duzi
