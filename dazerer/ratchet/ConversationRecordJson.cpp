// The general reader of a conversation record, over nlohmann JSON: any
// layout, member order and escape that JSON allows.
#include "ConversationRecordFields.h"

#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"

#include <nlohmann/json.hpp>

namespace duzi {

namespace {

using json = nlohmann::json;

// Reads a number that has to exist: at() throws when the member is missing. The explicit type
// check matters because get<int32_t>() also accepts booleans and would read true as 1. Fractions
// do pass and are cut, so 2.5 reads as 2.
template <typename T>
T required(const json& record, const char* name)
{
    const json& value = record.at(name);
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("member ") + name + " is not a number", &value);
    }
    return value.get<T>();
}

// A key pair member: when present it must hold a "public" string.
void readPair(const json& record, const char* name, ConversationRecordFields::KeyPairText& out)
{
    // An absent pair leaves present false and both strings empty. A pair without "public" throws
    // and so rejects the whole record, while a missing "private" just stays empty.
    auto it = record.find(name);
    if (it == record.end()) {
        return;
    }
    out.present = true;
    out.publicKey = it->at("public").get<std::string>();
    out.privateKey = it->value("private", std::string());
}

std::string readPublic(const json& record, const char* name)
{
    // Absent gives an empty string, but an explicit null is not a string and throws.
    auto it = record.find(name);
    return it == record.end() ? std::string() : it->get<std::string>();
}

} // namespace

ConversationRecordFields::~ConversationRecordFields()
{
    // Runs on failed reads too, when the fields may be partly filled. The list is kept by hand, so
    // a new secret member has to be added here.
    for (std::string* secret : {&rootKey, &sendingChainKey, &receivingChainKey, &DHRs.privateKey, &DHIs.privateKey,
                                &A0.privateKey}) {
        Utilities::wipeString(*secret);
    }
}

bool parseConversationRecord(const std::string& text, ConversationRecordFields& f)
{
    // One try block covers the parse and all members, so a throw anywhere ends in false with the
    // earlier fields already set.
    try {
        const json record = json::parse(text);
        if (!record.is_object()) {
            LOGGER(ERROR, "deserialize", " <-- record is not a JSON object");
            return false;
        }
        f.alias = record.at("partner").at("alias").get<std::string>();
        // value() falls back to the default just for a missing member; one of the wrong type
        // throws.
        f.deviceName = record.value("deviceName", std::string());
        f.deviceCreationTime = record.value("deviceCreationTime", std::string());
        f.deviceId = record.value("deviceId", std::string());
        f.localDeviceId = record.value("localDeviceId", std::string());
        f.hwIdentifier = record.value("hwIdentifier", std::string());
        f.rootKey = record.value("RK", std::string());
        readPair(record, "DHRs", f.DHRs);
        f.DHRr = readPublic(record, "DHRr");
        readPair(record, "DHIs", f.DHIs);
        f.DHIr = readPublic(record, "DHIr");
        readPair(record, "A0", f.A0);
        f.alicePreKey = readPublic(record, "alicePreKey");
        f.sendingChainKey = record.value("CKs", std::string());
        f.receivingChainKey = record.value("CKr", std::string());

        f.Ns = required<int32_t>(record, "Ns");
        f.Nr = required<int32_t>(record, "Nr");
        f.PNs = required<int32_t>(record, "PNs");
        f.preKeyId = required<int32_t>(record, "preKeyId");
        f.signedPreKeyId = required<int32_t>(record, "signedPreKeyId");
        auto ratchet = record.find("ratchet");
        // Only a number that reads as 0 clears the flag. A missing member, null, true or the
        // string "0" leaves it set.
        f.ratchetFlag = !(ratchet != record.end() && ratchet->is_number() && ratchet->get<int64_t>() == 0);
        f.contextId = required<uint64_t>(record, "contextId");
        f.versionNumber = required<int32_t>(record, "versionNumber");
        const json& changed = record.at("identityKeyChanged");
        if (!changed.is_boolean()) {
            LOGGER(ERROR, "deserialize", " <-- identityKeyChanged is not a boolean");
            return false;
        }
        f.identityKeyChanged = changed.get<bool>();
        f.verifiedState = record.value("verifiedState", 0);
        f.decryptionTime = record.value("timestampDecryption_", std::string());
        f.encryptionTime = record.value("timestampEncryption_", std::string());
        auto rekey = record.find("performRekey_");
        if (rekey != record.end()) {
            // Booleans need their own branch because get<int64_t>() throws on them. 2 gives true,
            // null rejects the record, and a missing member keeps false.
            f.performReKey = rekey->is_boolean() ? rekey->get<bool>() : rekey->get<int64_t>() != 0;
        }
        auto list = record.find("secondaries");
        if (list != record.end()) {
            // A null value has no elements and gives an empty list. A plain number or string is
            // visited as a single element and fails the object check below.
            for (const auto& element : *list) {
                if (!element.is_object()) {
                    LOGGER(ERROR, "deserialize", " <-- secondary entry is not an object");
                    return false;
                }
                DuziConversation::SecondaryInfo info;
                info.deviceId = element.value("deviceid", std::string());
                info.preKeyId = element.value("prekeyid", 0);
                info.timestamp = element.value("timestamp", static_cast<int64_t>(0));
                // Appending keeps the order of the record.
                f.secondaries.push_back(std::move(info));
            }
        }
    } catch (const json::exception& e) {
        LOGGER(ERROR, "deserialize", " <-- record cannot be read: ", e.what());
        return false;
    }
    return true;
}

} // namespace duzi
