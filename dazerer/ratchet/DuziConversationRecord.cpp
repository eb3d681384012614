// The conversation's stored JSON record: compact, members in ascending name
// order, keys in base64 (public keys in their 33-byte encoded form).
//
// The record is written and read on every message, so neither direction
// builds a JSON document: the writer appends the members in their fixed
// order, escaping strings exactly as a JSON library's compact output does,
// and the reader takes the record's text apart directly
// (ConversationRecordScanner.cpp), leaving other layouts to a general JSON
// reader (ConversationRecordJson.cpp). Stored records of every earlier
// version read the same as before.
#include "dazerer/ratchet/DuziConversation.h"

#include "ConversationRecordFields.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/JsonScanner.h"
#include "platform/JsonString.h"

#include <charconv>

namespace duzi {

namespace {

// Room of the record reader's decoder: longer values are refused.
constexpr size_t MAX_DECODED_SECRET = 130;

// Decoded bytes; empty for text that does not decode or is too long.
std::string fromBase64(const std::string& text)
{
    uint8_t buffer[MAX_DECODED_SECRET];
    if (text.empty() || text.size() > 4 * ((MAX_DECODED_SECRET + 2) / 3)) {
        return std::string();
    }
    const size_t length = b64Decode(text.data(), text.size(), buffer, sizeof(buffer));
    std::string out(reinterpret_cast<const char*>(buffer), length);
    Utilities::wipeMemory(buffer, sizeof(buffer));
    return out;
}

// A stored secret key: absent ("") or exactly 32 bytes. Anything else is a
// corrupt record, never a shorter or longer key that later code reads past.
bool readSecret(const std::string& text, std::string& out)
{
    Utilities::wipeString(out);
    out.clear();
    if (text.empty()) {
        return true;
    }
    out = fromBase64(text);
    if (out.size() != 32) {
        Utilities::wipeString(out);
        out.clear();
        return false;
    }
    return true;
}

// A stored public key must be exactly the 33-byte encoded form.
bool decodePublic(const std::string& text, std::unique_ptr<const DhPublicKey>& out)
{
    const std::string bytes = fromBase64(text);
    if (bytes.size() != 33) {
        return false;
    }
    out = EcCurve::decodePoint(reinterpret_cast<const uint8_t*>(bytes.data()));
    return out != nullptr;
}

// Optional single key: "" is absent; anything else must decode.
bool readPublic(const std::string& text, std::unique_ptr<const DhPublicKey>& out)
{
    return text.empty() || decodePublic(text, out);
}

// A key pair member: absent, or with an empty "public" no key; else both
// halves must decode.
bool readPair(const ConversationRecordFields::KeyPairText& text, std::unique_ptr<const DhKeyPair>& out)
{
    if (!text.present || text.publicKey.empty()) {
        return true;
    }
    std::unique_ptr<const DhPublicKey> publicKey;
    if (!decodePublic(text.publicKey, publicKey)) {
        return false;
    }
    std::string priv = fromBase64(text.privateKey);
    if (priv.size() != 32) {
        Utilities::wipeString(priv);
        return false;
    }
    auto privateKey =
        EcCurve::decodePrivatePoint(reinterpret_cast<const uint8_t*>(priv.data()), priv.size(), Curve25519);
    Utilities::wipeString(priv);
    if (!privateKey) {
        return false;
    }
    out = std::make_unique<const DhKeyPair>(*publicKey, *privateKey);
    return true;
}

// ---- writing

class RecordWriter {
public:
    explicit RecordWriter(std::string& out) : out_(out) {}

    // ,"name": (the comma after the first member)
    template <size_t N>
    void name(const char (&n)[N])
    {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        out_ += '"';
        out_.append(n, N - 1);
        out_.append("\":", 2);
    }

    // A JSON string. Text that is not valid UTF-8 cannot be stored as JSON:
    // each invalid sequence becomes U+FFFD, so a stray byte from a device
    // list never makes the conversation unstorable or its record unreadable.
    void string(const std::string& s) { platform::appendJsonString(out_, s, platform::BadUtf8::Replace); }

    // Bytes as a base64 JSON string (standard alphabet, "=" padding),
    // encoded straight into the record.
    void base64(const uint8_t* data, size_t length)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const size_t at = out_.size();
        out_.resize(at + 2 + 4 * ((length + 2) / 3));
        char* o = out_.data() + at;
        *o++ = '"';
        size_t i = 0;
        for (; i + 3 <= length; i += 3) {
            const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
            *o++ = alphabet[(v >> 18) & 63];
            *o++ = alphabet[(v >> 12) & 63];
            *o++ = alphabet[(v >> 6) & 63];
            *o++ = alphabet[v & 63];
        }
        if (length - i == 1) {
            const uint32_t v = uint32_t{data[i]} << 16;
            *o++ = alphabet[(v >> 18) & 63];
            *o++ = alphabet[(v >> 12) & 63];
            *o++ = '=';
            *o++ = '=';
        } else if (length - i == 2) {
            const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
            *o++ = alphabet[(v >> 18) & 63];
            *o++ = alphabet[(v >> 12) & 63];
            *o++ = alphabet[(v >> 6) & 63];
            *o++ = '=';
        }
        *o = '"';
    }

    void base64(const std::string& bytes) { base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

    void publicKey(const DhPublicKey* key)
    {
        if (key == nullptr) {
            out_ += "\"\"";
            return;
        }
        base64(key->serialize());
    }

    void keyPair(const DhKeyPair* pair)
    {
        if (pair == nullptr || !pair->hasPrivateKey() || !pair->hasPublicKey()) {
            out_ += "{\"private\":\"\",\"public\":\"\"}";
            return;
        }
        uint8_t priv[32];
        pair->getPrivateKey().serialize(priv);
        out_ += "{\"private\":";
        base64(priv, sizeof(priv));
        Utilities::wipeMemory(priv, sizeof(priv));
        out_ += ",\"public\":";
        publicKey(&pair->getPublicKey());
        out_ += '}';
    }

    template <typename T>
    void number(T value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        out_.append(buffer, result.ptr);
    }

    void boolean(bool value) { out_ += value ? "true" : "false"; }

private:
    std::string& out_;
    bool first_ = true;
};

} // namespace

std::unique_ptr<std::string> DuziConversation::serialize() const
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto text = std::make_unique<std::string>();
    // Enough for a record with all keys set and every string character
    // escaped; growing would leave copies of the secrets in freed memory.
    text->reserve(1536 + 6 * (partner_.getName().size() + partner_.getAlias().size() + deviceId_.size() +
                              localDeviceId_.size() + localUser_.size() + deviceName_.size() +
                              deviceCreationTime_.size() + hwIdentifier_.size() + decryptionTime_.size() +
                              encryptionTime_.size()) +
                  secondaries_.size() * 96);
    const size_t reserved = text->capacity();
    {
        // Members in ascending byte order of their names.
        RecordWriter w(*text);
        *text += '{';
        w.name("A0");
        w.keyPair(A0_.get());
        w.name("CKr");
        w.base64(CKr_);
        w.name("CKs");
        w.base64(CKs_);
        w.name("DHIr");
        w.publicKey(DHIr_.get());
        w.name("DHIs");
        w.keyPair(DHIs_.get());
        w.name("DHRr");
        w.publicKey(DHRr_.get());
        w.name("DHRs");
        w.keyPair(DHRs_.get());
        w.name("Nr");
        w.number(Nr_);
        w.name("Ns");
        w.number(Ns_);
        w.name("PNs");
        w.number(PNs_);
        w.name("RK");
        w.base64(RK_);
        w.name("alicePreKey");
        w.publicKey(alicePreKey_.get());
        w.name("contextId");
        w.number(contextId_);
        w.name("deviceCreationTime");
        w.string(deviceCreationTime_);
        w.name("deviceId");
        w.string(deviceId_);
        w.name("deviceName");
        w.string(deviceName_);
        w.name("hwIdentifier");
        w.string(hwIdentifier_);
        w.name("identityKeyChanged");
        w.boolean(identityKeyChanged_);
        w.name("localDeviceId");
        w.string(localDeviceId_);
        w.name("localUser");
        w.string(localUser_);
        w.name("partner");
        *text += "{\"alias\":";
        w.string(partner_.getAlias());
        *text += ",\"name\":";
        w.string(partner_.getName());
        *text += '}';
        w.name("performRekey_");
        w.boolean(performReKey_);
        w.name("preKeyId");
        w.number(preKeyId_);
        w.name("ratchet");
        w.number(ratchetFlag_ ? 1 : 0);
        if (!secondaries_.empty()) {
            w.name("secondaries");
            *text += '[';
            bool first = true;
            for (const auto& info : secondaries_) {
                if (!first) {
                    *text += ',';
                }
                first = false;
                *text += "{\"deviceid\":";
                w.string(info.deviceId);
                *text += ",\"prekeyid\":";
                w.number(info.preKeyId);
                *text += ",\"timestamp\":";
                w.number(info.timestamp);
                *text += '}';
            }
            *text += ']';
        }
        w.name("signedPreKeyId");
        w.number(signedPreKeyId_);
        w.name("timestampDecryption_");
        w.string(decryptionTime_);
        w.name("timestampEncryption_");
        w.string(encryptionTime_);
        w.name("verifiedState");
        w.number(verifiedState_);
        w.name("versionNumber");
        w.number(versionNumber_);
        *text += '}';
    }
    if (text->capacity() != reserved) {
        // Cannot happen with the reserve above; say so if it ever does.
        LOGGER(WARNING, __func__, " record outgrew its buffer");
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return text;
}

bool DuziConversation::deserialize(const std::string& data)
{
    LOGGER(DEBUGGING, __func__, " -->");
    ConversationRecordFields scanned;
    std::unique_ptr<ConversationRecordFields> parsed;
    const ConversationRecordFields* f = &scanned;
    if (!scanConversationRecord(data, scanned)) {
        parsed = std::make_unique<ConversationRecordFields>();
        if (!parseConversationRecord(data, *parsed)) {
            return false;
        }
        f = parsed.get();
    }

    partner_.setAlias(f->alias);
    deviceName_ = f->deviceName;
    deviceCreationTime_ = f->deviceCreationTime;
    deviceId_ = f->deviceId;
    localDeviceId_ = f->localDeviceId;
    hwIdentifier_ = f->hwIdentifier;
    std::string secret;
    if (!readSecret(f->rootKey, secret)) {
        LOGGER(ERROR, __func__, " <-- record holds a root key of wrong length");
        return false;
    }
    setRK(secret);
    Utilities::wipeString(secret);
    if (!readPair(f->DHRs, DHRs_) || !readPublic(f->DHRr, DHRr_) || !readPair(f->DHIs, DHIs_) ||
        !readPublic(f->DHIr, DHIr_) || !readPair(f->A0, A0_) || !readPublic(f->alicePreKey, alicePreKey_)) {
        LOGGER(ERROR, __func__, " <-- record holds a key that cannot be decoded");
        return false;
    }
    if (!readSecret(f->sendingChainKey, secret)) {
        LOGGER(ERROR, __func__, " <-- record holds a sending chain key of wrong length");
        return false;
    }
    setCKs(secret);
    Utilities::wipeString(secret);
    if (!readSecret(f->receivingChainKey, secret)) {
        LOGGER(ERROR, __func__, " <-- record holds a receiving chain key of wrong length");
        return false;
    }
    setCKr(secret);
    Utilities::wipeString(secret);
    Ns_ = f->Ns;
    Nr_ = f->Nr;
    PNs_ = f->PNs;
    preKeyId_ = f->preKeyId;
    signedPreKeyId_ = f->signedPreKeyId;
    ratchetFlag_ = f->ratchetFlag;
    contextId_ = f->contextId;
    versionNumber_ = f->versionNumber;
    identityKeyChanged_ = f->identityKeyChanged;
    verifiedState_ = f->verifiedState;
    decryptionTime_ = f->decryptionTime;
    encryptionTime_ = f->encryptionTime;
    performReKey_ = f->performReKey;
    secondaries_.insert(secondaries_.end(), f->secondaries.begin(), f->secondaries.end());
    LOGGER(DEBUGGING, __func__, " <--");
    return true;
}

} // namespace duzi
