#pragma once
// The double ratchet over Curve25519: encrypts and decrypts one message with
// the ratchet state of one partner device. The ratchet never stores the
// conversation; its caller stores it (staged keys first) after a message was
// handled successfully, and nothing after a failure.
#include <cstdint>
#include <memory>
#include <string>

namespace duzi {

class DuziConversation;
class RatchetData;
class SQLiteStoreConv;

// Ciphertext side of one message.
struct RatchetEncrypted {
    std::string encrypted;             // AES-256-CBC, PKCS #7
    std::string encryptedSupplements;  // empty when there were none
    std::string mac;                   // HMAC-SHA256, 32 bytes written, first 8 checked
};

class DuziRatchet {
public:
    // Keys staged for one chain by one message at most. A header that claims
    // a larger gap is refused with CORRUPT_DATA before anything is derived.
    static constexpr int32_t MAX_STAGED_KEYS_PER_CHAIN = 2000;
    // Bytes of the MAC that the receiver checks.
    static constexpr size_t CHECKED_MAC_LENGTH = 8;

    // Fills header and out and advances conv in memory. SUCCESS or a negative
    // code (SESSION_NOT_INITED, the agreement's or AES's code).
    static int32_t encrypt(DuziConversation& conv, const std::string& message, const std::string& supplements,
                           RatchetData& header, RatchetEncrypted& out, SQLiteStoreConv& store);

    // The plaintext, or empty with the reason in conv->getErrorCode(). When a
    // secondary conversation took part it is handed over in secondaryOut and
    // the caller stores it beside the primary.
    //
    // The header's numbers and keys travel outside the MAC, and only its
    // first CHECKED_MAC_LENGTH bytes are checked (the format the other
    // clients speak), so a header is refused before anything changes when a
    // key field is not 32 bytes or has bit 255 set, or a message number is
    // negative (CORRUPT_DATA); when its number lies below the chain's next
    // one and no staged key matches, a duplicate or replay
    // (MAC_CHECK_FAILED); or when a pre-key message names a device whose
    // working session has another identity key (IDENTITY_KEY_CHANGED, the
    // device's stored record flagged).
    static std::unique_ptr<std::string> decrypt(DuziConversation* conv, const RatchetData& header,
                                                SQLiteStoreConv& store, const RatchetEncrypted& rec,
                                                std::string* supplementsOut,
                                                std::unique_ptr<DuziConversation>& secondaryOut);
};

} // namespace duzi
