// The conversation's stored JSON record: compact, members in ascending name
// order, keys in base64 (public keys in their 33-byte encoded form).
#include "dazerer/ratchet/DuziConversation.h"

#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/util/Base64.h"

#include <nlohmann/json.hpp>

namespace duzi {

namespace {

using json = nlohmann::json;

// Room of the record reader's decoder: longer values are refused.
constexpr size_t MAX_DECODED_SECRET = 130;

std::string toBase64(const std::string& bytes)
{
    if (bytes.empty()) {
        return std::string();
    }
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const size_t length =
        b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data(), text.size());
    text.resize(length);
    return text;
}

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

std::string publicKeyText(const DhPublicKey* key) { return key != nullptr ? toBase64(key->serialize()) : ""; }

json keyPairObject(const DhKeyPair* pair)
{
    json obj = json::object();
    if (pair != nullptr && pair->hasPrivateKey() && pair->hasPublicKey()) {
        std::string priv = pair->getPrivateKey().serialize();
        obj["private"] = toBase64(priv);
        Utilities::wipeString(priv);
        obj["public"] = publicKeyText(&pair->getPublicKey());
    } else {
        obj["private"] = "";
        obj["public"] = "";
    }
    return obj;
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
bool readPublicMember(const json& record, const char* name, std::unique_ptr<const DhPublicKey>& out)
{
    auto it = record.find(name);
    if (it == record.end()) {
        return true;
    }
    const std::string text = it->get<std::string>();
    if (text.empty()) {
        return true;
    }
    return decodePublic(text, out);
}

bool readPairMember(const json& record, const char* name, std::unique_ptr<const DhKeyPair>& out)
{
    auto it = record.find(name);
    if (it == record.end()) {
        return true;
    }
    const std::string pub = it->at("public").get<std::string>();
    if (pub.empty()) {
        return true;
    }
    std::unique_ptr<const DhPublicKey> publicKey;
    if (!decodePublic(pub, publicKey)) {
        return false;
    }
    std::string priv = fromBase64(it->value("private", std::string()));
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

std::string readSecret(const json& record, const char* name)
{
    const std::string text = record.value(name, std::string());
    return fromBase64(text);
}

template <typename T>
T required(const json& record, const char* name)
{
    const json& value = record.at(name);
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("member ") + name + " is not a number", &value);
    }
    return value.get<T>();
}

} // namespace

std::unique_ptr<std::string> DuziConversation::serialize() const
{
    LOGGER(DEBUGGING, __func__, " -->");
    json record;
    record["partner"] = {{"name", partner_.getName()}, {"alias", partner_.getAlias()}};
    record["deviceId"] = deviceId_;
    record["localDeviceId"] = localDeviceId_;
    record["localUser"] = localUser_;
    record["deviceName"] = deviceName_;
    record["deviceCreationTime"] = deviceCreationTime_;
    record["hwIdentifier"] = hwIdentifier_;
    record["RK"] = toBase64(RK_);
    record["DHRs"] = keyPairObject(DHRs_.get());
    record["DHRr"] = publicKeyText(DHRr_.get());
    record["DHIs"] = keyPairObject(DHIs_.get());
    record["DHIr"] = publicKeyText(DHIr_.get());
    record["A0"] = keyPairObject(A0_.get());
    record["alicePreKey"] = publicKeyText(alicePreKey_.get());
    record["CKs"] = toBase64(CKs_);
    record["CKr"] = toBase64(CKr_);
    record["Ns"] = Ns_;
    record["Nr"] = Nr_;
    record["PNs"] = PNs_;
    record["preKeyId"] = preKeyId_;
    record["signedPreKeyId"] = signedPreKeyId_;
    record["ratchet"] = ratchetFlag_ ? 1 : 0;
    record["contextId"] = contextId_;
    record["versionNumber"] = versionNumber_;
    record["identityKeyChanged"] = identityKeyChanged_;
    record["verifiedState"] = verifiedState_;
    record["timestampDecryption_"] = decryptionTime_;
    record["timestampEncryption_"] = encryptionTime_;
    record["performRekey_"] = performReKey_;
    if (!secondaries_.empty()) {
        json list = json::array();
        for (const auto& info : secondaries_) {
            list.push_back({{"prekeyid", info.preKeyId}, {"deviceid", info.deviceId}, {"timestamp", info.timestamp}});
        }
        record["secondaries"] = std::move(list);
    }
    auto text = std::make_unique<std::string>(record.dump());
    // The JSON object's own copies of the secrets go with it; overwrite them.
    for (const char* name : {"RK", "CKs", "CKr"}) {
        Utilities::wipeString(record[name].get_ref<std::string&>());
    }
    for (const char* name : {"DHRs", "DHIs", "A0"}) {
        Utilities::wipeString(record[name]["private"].get_ref<std::string&>());
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return text;
}

bool DuziConversation::deserialize(const std::string& data)
{
    LOGGER(DEBUGGING, __func__, " -->");
    try {
        const json record = json::parse(data);
        if (!record.is_object()) {
            LOGGER(ERROR, __func__, " <-- record is not a JSON object");
            return false;
        }
        partner_.setAlias(record.at("partner").at("alias").get<std::string>());
        deviceName_ = record.value("deviceName", std::string());
        deviceCreationTime_ = record.value("deviceCreationTime", std::string());
        deviceId_ = record.value("deviceId", std::string());
        localDeviceId_ = record.value("localDeviceId", std::string());
        hwIdentifier_ = record.value("hwIdentifier", std::string());
        setRK(readSecret(record, "RK"));

        if (!readPairMember(record, "DHRs", DHRs_) || !readPublicMember(record, "DHRr", DHRr_) ||
            !readPairMember(record, "DHIs", DHIs_) || !readPublicMember(record, "DHIr", DHIr_) ||
            !readPairMember(record, "A0", A0_) || !readPublicMember(record, "alicePreKey", alicePreKey_)) {
            LOGGER(ERROR, __func__, " <-- record holds a key that cannot be decoded");
            return false;
        }
        setCKs(readSecret(record, "CKs"));
        setCKr(readSecret(record, "CKr"));

        Ns_ = required<int32_t>(record, "Ns");
        Nr_ = required<int32_t>(record, "Nr");
        PNs_ = required<int32_t>(record, "PNs");
        preKeyId_ = required<int32_t>(record, "preKeyId");
        signedPreKeyId_ = required<int32_t>(record, "signedPreKeyId");
        auto ratchet = record.find("ratchet");
        ratchetFlag_ = !(ratchet != record.end() && ratchet->is_number() && ratchet->get<int64_t>() == 0);
        contextId_ = required<uint64_t>(record, "contextId");
        versionNumber_ = required<int32_t>(record, "versionNumber");
        const json& changed = record.at("identityKeyChanged");
        if (!changed.is_boolean()) {
            LOGGER(ERROR, __func__, " <-- identityKeyChanged is not a boolean");
            return false;
        }
        identityKeyChanged_ = changed.get<bool>();
        verifiedState_ = record.value("verifiedState", 0);
        decryptionTime_ = record.value("timestampDecryption_", std::string());
        encryptionTime_ = record.value("timestampEncryption_", std::string());
        auto rekey = record.find("performRekey_");
        performReKey_ = false;
        if (rekey != record.end()) {
            performReKey_ = rekey->is_boolean() ? rekey->get<bool>() : rekey->get<int64_t>() != 0;
        }
        auto list = record.find("secondaries");
        if (list != record.end()) {
            for (const auto& element : *list) {
                if (!element.is_object()) {
                    LOGGER(ERROR, __func__, " <-- secondary entry is not an object");
                    return false;
                }
                SecondaryInfo info;
                info.deviceId = element.value("deviceid", std::string());
                info.preKeyId = element.value("prekeyid", 0);
                info.timestamp = element.value("timestamp", static_cast<int64_t>(0));
                secondaries_.push_back(std::move(info));
            }
        }
    } catch (const json::exception& e) {
        LOGGER(ERROR, __func__, " <-- record cannot be read: ", e.what());
        return false;
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return true;
}

} // namespace duzi
