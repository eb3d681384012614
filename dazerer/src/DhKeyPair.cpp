/*
 * Owns separate copies of a public and a private key: both constructors and the assignment go
 * through copyKeys, which leaves a half null when its source is absent or of another type.
 */
#include "dazerer/DhKeyPair.h"

#include "dazerer/Ec255PrivateKey.h"
#include "dazerer/Ec255PublicKey.h"
#include "dazerer/Logger.h"

namespace duzi {

void DhKeyPair::copyKeys(const DhPublicKey* publicKey, const DhPrivateKey* privateKey)
{
    // Both halves are dropped before either source is read, so the arguments must not point to
    // keys owned by this same pair.
    privateKey_.reset();
    publicKey_.reset();
    if (publicKey != nullptr && publicKey->getType() == Curve25519) {
        publicKey_ = std::make_unique<Ec255PublicKey>(publicKey->getPublicKeyPointer());
    } else {
        LOGGER(ERROR, "DhKeyPair", " <-- Unsuported public key type.");
    }
    if (privateKey != nullptr && privateKey->getType() == Curve25519) {
        privateKey_ = std::make_unique<Ec255PrivateKey>(privateKey->privateData());
    } else {
        LOGGER(ERROR, "DhKeyPair", " <-- Unsuported private key type.");
    }
}

DhKeyPair::DhKeyPair(const DhPublicKey& publicKey, const DhPrivateKey& privateKey)
{
    LOGGER(DEBUGGING, __func__, " -->");
    copyKeys(&publicKey, &privateKey);
    LOGGER(DEBUGGING, __func__, " <--");
}

DhKeyPair::DhKeyPair(const DhKeyPair& other)
{
    LOGGER(DEBUGGING, __func__, " -->");
    copyKeys(other.publicKey_.get(), other.privateKey_.get());
    LOGGER(DEBUGGING, __func__, " <--");
}

DhKeyPair& DhKeyPair::operator=(const DhKeyPair& other)
{
    // Without this test, self-assignment would have copyKeys destroy the keys it is about to copy.
    if (this != &other) {
        copyKeys(other.publicKey_.get(), other.privateKey_.get());
    }
    return *this;
}

DhKeyPair::~DhKeyPair() = default;

} // namespace duzi
