/*
 * Creates Curve25519 pre-keys, gives them random ids, and converts them to JSON records for the
 * store and back. A plain pre-key is stored as soon as it is generated, while a signed one takes
 * the same path unstored, gets a signature over its serialized public key and is stored after
 * that. preKeyJson writes the members that parsePreKeyData reads, so names and encodings have to
 * change in both together. Records carry the private key in Base64, which is why the text is wiped
 * once the store has been called.
 */
#include "dazerer/keymanagment/PreKeys.h"

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPrivateKey.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/storage/SQLiteStoreConv.h"
#include "dazerer/util/Base64.h"

#include <nlohmann/json.hpp>

namespace duzi {

namespace {

using json = nlohmann::json;

// Capacity for decoded bytes. Public key, private key and signature pass through one buffer of
// this size in parsePreKeyData, one after the other.
constexpr size_t WORK_BUFFER = 130;

std::string toBase64(const std::string& bytes)
{
    // Sized for padded Base64 plus one spare byte, then cut to the length the encoder reports: 33
    // key bytes give 4 * 11 + 1 = 45, of which 44 are text.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    text.resize(b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data(), text.size()));
    return text;
}

size_t fromBase64(const std::string& text, uint8_t* buffer)
{
    // The limit is 4 * (132 / 3) = 176 characters. Longer text counts as length 0, which callers
    // see as a wrong key length or an empty signature.
    if (text.size() > 4 * ((WORK_BUFFER + 2) / 3)) {
        return 0;
    }
    return b64Decode(text.data(), text.size(), buffer, WORK_BUFFER);
}

int64_t timeOrNow(int64_t nowSeconds)
{
    // A negative argument asks for the clock; 0 is taken as a real time. Milliseconds are cut to
    // whole seconds.
    return nowSeconds >= 0 ? nowSeconds : Utilities::currentTimeMillis() / 1000;
}

int32_t newKeyId(SQLiteStoreConv& store)
{
    for (;;) {
        uint8_t bytes[4];
        uint32_t value = 0;
        do {
            GoodRandom::getRandomData(bytes, sizeof(bytes));
            value = Utilities::load32(bytes);
        } while (value == 0);
        // Clearing the top bit keeps the id from being negative as int32_t: 0x80000005 becomes 5.
        const auto id = static_cast<int32_t>(value & 0x7FFFFFFFU);
        // An id already in the store would make two keys share one number, so a taken id starts a
        // new draw.
        if (!store.containsPreKey(id, nullptr)) {
            return id;
        }
    }
}

} // namespace

PreKeys::PreKeyData::PreKeyData(int32_t id, std::unique_ptr<const DhKeyPair> pair)
    : keyId(id), keyPair(std::move(pair))
{
}

PreKeys::PreKeyData::~PreKeyData() = default;

std::unique_ptr<PreKeys::PreKeyData> PreKeys::generatePreKey(SQLiteStoreConv& store, bool signedKey,
                                                             int64_t nowSeconds)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto pair = EcCurve::generateKeyPair(Curve25519);
    if (!pair) {
        LOGGER(ERROR, __func__, " <-- Cannot generate a key pair.");
        return nullptr;
    }
    const int32_t id = newKeyId(store);
    auto data = std::make_unique<PreKeyData>(id, std::move(pair));
    data->isSigned = signedKey;
    data->created = timeOrNow(nowSeconds);
    // A signed key is not stored here because its record needs the signature, which
    // generateSignedPreKey adds before it stores the key.
    if (!signedKey) {
        auto record = preKeyJson(*data, false);
        store.storePreKey(id, *record, false);
        Utilities::wipeString(*record);
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return data;
}

std::unique_ptr<PreKeys::PreKeyList> PreKeys::generatePreKeys(SQLiteStoreConv& store, int count, int64_t nowSeconds)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto list = std::make_unique<PreKeyList>();
    // Stops at the first failure, so the list may be shorter than count; the keys before it are
    // already stored. A count of 0 or less gives an empty list, not null.
    for (int i = 0; i < count; ++i) {
        auto key = generatePreKey(store, false, nowSeconds);
        if (!key) {
            break;
        }
        list->push_back(std::move(key));
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return list;
}

// Null means that no key pair could be made. If only the signing fails, the data still comes back,
// with no signature set and nothing stored, so callers have to check the signature too.
std::unique_ptr<PreKeys::PreKeyData> PreKeys::generateSignedPreKey(const DhPrivateKey& identityKey,
                                                                   SQLiteStoreConv& store, int64_t nowSeconds)
{
    auto data = generatePreKey(store, true, nowSeconds);
    if (!data) {
        return nullptr;
    }
    // These are the same serialized bytes that verifySignedPreKey rebuilds; a change to one side
    // makes signatures fail on the other.
    const std::string message = data->keyPair->getPublicKey().serialize();
    uint8_t signature[EcCurve::SIGNATURE_LENGTH];
    const int32_t result = EcCurve::calculateSignature(identityKey, reinterpret_cast<const uint8_t*>(message.data()),
                                                       message.size(), signature, sizeof(signature));
    if (result == SUCCESS) {
        data->signature = std::make_unique<std::string>(reinterpret_cast<const char*>(signature), sizeof(signature));
        auto record = preKeyJson(*data, true);
        store.storePreKey(data->keyId, *record, true);
        Utilities::wipeString(*record);
    }
    return data;
}

// The returned text contains the private key, and wiping it is the caller's task.
std::unique_ptr<std::string> PreKeys::preKeyJson(const PreKeyData& data, bool signedKey)
{
    LOGGER(DEBUGGING, __func__, " -->");
    json record;
    std::string priv = data.keyPair->getPrivateKey().serialize();
    record["private"] = toBase64(priv);
    Utilities::wipeString(priv);
    record["public"] = toBase64(data.keyPair->getPublicKey().serialize());
    record["isSigned"] = signedKey;
    record["created"] = data.created;
    record["keyid"] = data.keyId;
    if (signedKey) {
        record["signature"] = data.signature ? toBase64(*data.signature) : std::string();
    }
    auto text = std::make_unique<std::string>(record.dump());
    // get_ref reaches the string inside the JSON object, where get would wipe just a copy. It has
    // to follow dump(), which still needs the value.
    Utilities::wipeString(record["private"].get_ref<std::string&>());
    LOGGER(DEBUGGING, __func__, " <--");
    return text;
}

// Returns null for a record that cannot be used. Bad JSON is caught first; the second try block
// handles valid JSON of the wrong shape, such as an array, on which value() throws.
std::unique_ptr<PreKeys::PreKeyData> PreKeys::parsePreKeyData(const std::string& record)
{
    LOGGER(DEBUGGING, __func__, " -->");
    json parsed;
    try {
        parsed = json::parse(record);
    } catch (const json::exception&) {
        LOGGER(ERROR, "Pre-key data from database corrupt - cannot parse JSON data.");
        return nullptr;
    }
    try {
        const std::string pub = parsed.value("public", std::string());
        std::string priv = parsed.value("private", std::string());
        if (pub.empty() || priv.empty()) {
            LOGGER(ERROR, "Pre-key data from database corrupt - missing: ", pub.empty() ? " public" : " private",
                   " key.");
            return nullptr;
        }
        uint8_t buffer[WORK_BUFFER] = {};
        // Exactly the 33-byte encoded form; decodePoint also checks the type byte.
        if (fromBase64(pub, buffer) != 33) {
            LOGGER(ERROR, "Pre-key data from database corrupt - public key length.");
            return nullptr;
        }
        auto publicKey = EcCurve::decodePoint(buffer);
        if (!publicKey) {
            return nullptr;
        }
        const size_t privLength = fromBase64(priv, buffer);
        Utilities::wipeString(priv);
        auto privateKey = EcCurve::decodePrivatePoint(buffer, privLength, Curve25519);
        // Wiped before the null check so that a refused private key does not stay in the buffer
        // either.
        Utilities::wipeMemory(buffer, sizeof(buffer));
        if (!privateKey) {
            LOGGER(ERROR, "Pre-key data from database corrupt - private key length.");
            return nullptr;
        }
        // A record without "keyid" still loads, with id -1.
        auto data = std::make_unique<PreKeyData>(parsed.value("keyid", static_cast<int32_t>(-1)),
                                                 std::make_unique<const DhKeyPair>(*publicKey, *privateKey));
        data->isSigned = parsed.value("isSigned", false);
        data->created = parsed.value("created", static_cast<int64_t>(0));
        if (data->isSigned) {
            const size_t sigLength = fromBase64(parsed.value("signature", std::string()), buffer);
            // The length is not checked here. Overlong signature text gives an empty string, not a
            // null pointer, so a non-null signature does not prove that there are bytes in it.
            data->signature = std::make_unique<std::string>(reinterpret_cast<const char*>(buffer), sigLength);
        }
        LOGGER(DEBUGGING, __func__, " <--");
        return data;
    } catch (const json::exception& e) {
        // Members of the wrong JSON type: the record is as unusable as one
        // that is not JSON at all.
        LOGGER(ERROR, "Pre-key data from database corrupt - ", e.what());
        return nullptr;
    }
}

// Passes on the result code of EcCurve unchanged; compare it with SUCCESS and do not treat it as a
// boolean.
int32_t PreKeys::verifySignedPreKey(const DhPublicKey& identityKey, const DhPublicKey& signedPreKey,
                                    const std::string& signature)
{
    const std::string message = signedPreKey.serialize();
    return EcCurve::verifySignature(identityKey, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                                    reinterpret_cast<const uint8_t*>(signature.data()), signature.size());
}

} // namespace duzi
