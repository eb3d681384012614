#pragma once
// Internal to the conversation record: the members of a stored record as
// text and numbers, before the keys are decoded. Two readers fill it: a
// scanner for the compact form that the library writes (fast, on every
// message), and the general JSON reader for anything else that is still a
// valid record (other layouts, escapes the scanner leaves alone). Both apply
// the same rules, so a record reads the same whichever reader took it.

#include "dazerer/ratchet/DuziConversation.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace duzi {

struct ConversationRecordFields {
    struct KeyPairText {
        bool present = false;     // the member exists
        std::string publicKey;    // base64 of the 33-byte encoded key; "" = absent
        std::string privateKey;   // base64 of the 32 private bytes
    };

    ConversationRecordFields() = default;
    ~ConversationRecordFields();
    ConversationRecordFields(const ConversationRecordFields&) = delete;
    ConversationRecordFields& operator=(const ConversationRecordFields&) = delete;

    std::string alias;
    std::string deviceName;
    std::string deviceCreationTime;
    std::string deviceId;
    std::string localDeviceId;
    std::string hwIdentifier;
    // Secrets in base64; wiped with the object.
    std::string rootKey;
    std::string sendingChainKey;
    std::string receivingChainKey;
    KeyPairText DHRs;
    KeyPairText DHIs;
    KeyPairText A0;
    std::string DHRr;
    std::string DHIr;
    std::string alicePreKey;
    int32_t Ns = 0;
    int32_t Nr = 0;
    int32_t PNs = 0;
    int32_t preKeyId = 0;
    int32_t signedPreKeyId = 0;
    bool ratchetFlag = true;  // a record without "ratchet" loads with the flag set
    uint64_t contextId = 0;
    int32_t versionNumber = 0;
    bool identityKeyChanged = false;
    int32_t verifiedState = 0;
    std::string decryptionTime;
    std::string encryptionTime;
    bool performReKey = false;
    std::list<DuziConversation::SecondaryInfo> secondaries;
};

// The scanner: true when the text is a record in a form it reads completely
// and unambiguously; false hands the text to parseConversationRecord (the
// fields may then be partly set and must not be used).
bool scanConversationRecord(const std::string& text, ConversationRecordFields& fields);

// The general JSON reader: false (logged) when the text is not JSON or
// breaks the member rules of a record.
bool parseConversationRecord(const std::string& text, ConversationRecordFields& fields);

} // namespace duzi
