// Requests of the REST key server and the reading of its answers.
#include "dazerer/interfaceApp/RestServerInterfaceImpl.h"

#include <nlohmann/json.hpp>

#include "dazerer/Constants.h"
#include "dazerer/DhKeyPair.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/EcCurve.h"
#include "dazerer/Logger.h"
#include "dazerer/Utilities.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/BoundedJson.h"

namespace duzi {

namespace {

constexpr const char* kGet = "GET";
constexpr const char* kPost = "POST";
constexpr const char* kDelete = "DELETE";
constexpr const char* kOwnUser = "Own user";
constexpr size_t kRestKeyBuffer = 130;

// Dumps without line breaks or indentation. The replace handler substitutes invalid UTF-8, for
// instance in a device name, where the default handler would throw.
std::string restJson(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void logRestServerError(const std::string& response, const std::string& user, int32_t status)
{
    if (response.empty()) {
        LOGGER(ERROR, "logRestServerError", " <-- No detailed error information available, code: ", status,
               ", user: ", user);
        return;
    }
    std::string detail;
    auto parsed = parseBoundedJson(response);
    // Only the length of the server message is logged. With {"detail":"gone"} that is 4; when
    // detail is unreadable or empty, the size of the whole response is logged instead.
    if (!parsed || !parsed->is_object() || !readOptionalText(*parsed, "detail", detail)) {
        LOGGER(ERROR, "logRestServerError", " <-- JSON error while parsing server error message, user: ", user);
        detail.clear();
    }
    // The server's own text goes to the log only, never to the caller.
    LOGGER(ERROR, "logRestServerError", " REST error code:", status, ", server message length: ",
           detail.empty() ? response.size() : detail.size());
}

// Base64 of the 33-byte encoded key into a bounded buffer; null when it is
// not a key.
std::unique_ptr<const DhPublicKey> restDecodeKey(const std::string& text)
{
    uint8_t buffer[kRestKeyBuffer];
    const size_t length = b64Decode(text.data(), text.size(), buffer, sizeof(buffer));
    // decodePoint gets a bare pointer without a length, so the size must be checked here before
    // the buffer is read as a key.
    if (length != 33) {
        return nullptr;
    }
    return EcCurve::decodePoint(buffer);
}

bool restDecodeBytes(const std::string& text, std::string& out)
{
    uint8_t buffer[kRestKeyBuffer];
    const size_t length = b64Decode(text.data(), text.size(), buffer, sizeof(buffer));
    // A decoded length of zero counts as failure, so out is never set to an empty string; on
    // failure it keeps its old content.
    if (length == 0) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(buffer), length);
    return true;
}

// An id member: absent or -1 is missing (false with present = false); a
// number that is not an int32 is a wrong type.
bool restReadId(const nlohmann::json& object, bool& present, int32_t& id)
{
    // The return value tells whether the member is well formed, and present tells whether there is
    // an id. Absent, null and -1 return true with present false; 0 is an ordinary id; "7" as text
    // or 2147483648 returns false. Callers must test both, since id is written only when a number
    // in range was found.
    present = false;
    const auto it = object.find("id");
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_number_integer()) {
        return false;
    }
    const auto value = it->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    id = static_cast<int32_t>(value);
    present = id != -1;
    return true;
}

} // namespace

// Only these four statuses keep their identity. Others, such as 500, become REST_NOT_AVAILABLE,
// the same code request returns when no HTTP exchange took place.
int32_t RestServerInterfaceImpl::mapErrorCodes(int32_t status)
{
    switch (status) {
    case 400: return REST_HTTP_400;
    case 401: return REST_HTTP_401;
    case 403: return REST_HTTP_403;
    case 404: return REST_HTTP_404;
    default: return REST_NOT_AVAILABLE;
    }
}

// Common path of all server calls: it runs the helper, logs failures and turns the status into a
// result code. The callers parse response only after SUCCESS, because after an error it may hold
// the server's error body.
int32_t RestServerInterfaceImpl::request(const std::string& path, const std::string& method,
                                         const std::string& body, std::string& response, const std::string& userText)
{
    if (!httpHelper_) {
        return REST_NOT_AVAILABLE;
    }
    // Cleared first so that text from an earlier use of the string cannot pass for this answer.
    response.clear();
    const int32_t status = httpHelper_(path, method, body, response);
    if (status < 0) {
        // No HTTP exchange took place: not a success.
        LOGGER(ERROR, "request", " <-- REST request failed without HTTP status: ", status, ", user: ", userText);
        return REST_NOT_AVAILABLE;
    }
    if (status >= 400) {
        logRestServerError(response, userText, status);
        return mapErrorCodes(status);
    }
    return SUCCESS;
}

// Registers a device in three steps: read the existing list, post the new device, then remove an
// older registration of the same hardware. The list has to be read before the post, because
// afterwards the new device could itself be found there and be reported as a duplicate.
int32_t RestServerInterfaceImpl::initializeUserData(const std::string& userName, const std::string& authorization,
                                                    const std::string& deviceId, const std::string& deviceName,
                                                    const std::string& hwIdentifier, const DhPublicKey& identityKey,
                                                    const DhPublicKey& secondKey)
{
    LOGGER(DEBUGGING, __func__, " -->");
    auto [code, list] = readDeviceList(userName);
    if (code != SUCCESS) {
        return code;
    }
    bool registered = false;
    std::string sameHardware;
    for (const auto& entry : *list) {
        if (entry->devId && *entry->devId == deviceId) {
            registered = true;
        }
        // An empty hwIdentifier matches nothing; otherwise devices without a known identifier
        // would be taken for the same hardware. If several entries match, the last one is
        // remembered.
        if (!hwIdentifier.empty() && entry->hwIdentifier && *entry->hwIdentifier == hwIdentifier && entry->devId) {
            sameHardware = *entry->devId;
        }
    }
    // Past this check no entry carries deviceId, so sameHardware can't name the device about to be
    // registered, and the removal below can't undo the new registration.
    if (registered) {
        return REST_DUPLICATE_DEVICE;
    }
    const nlohmann::json body = {{"authorization", authorization.empty() ? std::string("unused") : authorization},
                                 {"deviceId", deviceId},
                                 {"deviceName", deviceName},
                                 {"hardwareIdentifier", hwIdentifier},
                                 {"identity", encodePubKeyString(identityKey)},
                                 {"signKey", encodePubKeyString(secondKey)}};
    std::string response;
    code = request("devices", kPost, restJson(body), response, userName);
    if (code != SUCCESS) {
        return code;
    }
    // The old registration of this hardware goes only after the new one was
    // accepted.
    if (!sameHardware.empty()) {
        // The result of the removal is not examined: the new device is registered by now, and the
        // method reports SUCCESS either way.
        removeDeviceIdFromServer(sameHardware);
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return SUCCESS;
}

// The list pointer is non-null exactly when the code is SUCCESS, which initializeUserData relies
// on when it dereferences the list.
std::pair<int32_t, std::unique_ptr<DeviceInfoList>> RestServerInterfaceImpl::readDeviceList(const std::string& userName)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string response;
    // The name is encoded because a character such as & in it would otherwise start another query
    // parameter.
    const int32_t code = request("devices?userName=" + Utilities::uriEncode(userName), kGet, std::string(), response,
                                 userName);
    if (code != SUCCESS) {
        return {code, nullptr};
    }
    auto parsed = parseBoundedJson(response);
    if (!parsed || !parsed->is_object()) {
        LOGGER(ERROR, __func__, " <-- JSON error while parsing device list, user: ", userName);
        return {REST_JSON_PARSE_ERROR, nullptr};
    }
    auto list = std::make_unique<DeviceInfoList>();
    const auto devices = parsed->find("devices");
    // A missing or null devices member means a user without devices: the result is SUCCESS with an
    // empty list, not an error.
    if (devices != parsed->end() && !devices->is_null()) {
        if (!devices->is_array()) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        for (const auto& device : *devices) {
            // One entry of the wrong type discards the whole list, so a caller never works with a
            // partial one.
            std::string id, name, created, hw;
            if (!device.is_object() || !readOptionalText(device, "deviceId", id) ||
                !readOptionalText(device, "deviceName", name) || !readOptionalText(device, "created", created) ||
                !readOptionalText(device, "hardwareIdentifier", hw)) {
                LOGGER(ERROR, __func__, " <-- Device entry of wrong type, user: ", userName);
                return {REST_JSON_PARSE_ERROR, nullptr};
            }
            list->push_back(std::make_unique<ServerDeviceInfoData_>(id, name, created, hw));
        }
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return {SUCCESS, std::move(list)};
}

int32_t RestServerInterfaceImpl::updateUserData(const std::string&, const std::string&)
{
    return REST_CODE_ERROR_BASE;
}

int32_t RestServerInterfaceImpl::removeDeviceIdFromServer(const std::string& deviceId)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string response;
    const int32_t code = request("devices/" + Utilities::uriEncode(deviceId), kDelete, std::string(), response, kOwnUser);
    if (code == SUCCESS) {
        LOGGER(DEBUGGING, __func__, " <--");
    }
    return code;
}

// Uploads the signed pre-key with its signature and the list of one-time pre-keys. The unnamed key
// parameter is not sent. Both unique_ptr references are only read, so the caller still owns the
// data afterwards.
int32_t RestServerInterfaceImpl::updateKeyBundle(const std::string& deviceId, const DhPublicKey&,
                                                 std::unique_ptr<PreKeys::PreKeyData>& signedPreKey,
                                                 std::unique_ptr<PreKeys::PreKeyList>& preKeys)
{
    if (!signedPreKey || !signedPreKey->keyPair || !signedPreKey->signature || !preKeys) {
        LOGGER(ERROR, "updateKeyBundle", "REST server interface: Missing key data");
        return DATA_MISSING;
    }
    // Created as an array so that an empty preKeys list is sent as [] and not as null, which a
    // default-constructed json would give.
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& key : *preKeys) {
        keys.push_back({{"id", key->keyId}, {"key", encodePubKeyString(key->keyPair->getPublicKey())}});
    }
    const std::string& signature = *signedPreKey->signature;
    // Scratch space for the text form of the signature, sized from its length: 64 bytes give 132
    // characters. It must outlive the encoding call below.
    std::string work(2 * signature.size() + 4, '\0');
    nlohmann::json body;
    body["preKeys"] = std::move(keys);
    body["signed"] = {{"id", signedPreKey->keyId},
                      {"key", encodePubKeyString(signedPreKey->keyPair->getPublicKey())},
                      {"signature", encodeBinToString(reinterpret_cast<const uint8_t*>(signature.data()),
                                                      signature.size(), work.data())}};
    std::string response;
    return request("devices/" + Utilities::uriEncode(deviceId), kPost, restJson(body), response, kOwnUser);
}

// Fetches the keys of one device and checks them piece by piece. The bundle is handed out only
// when everything in it was decoded; every early return carries an error code and a null pointer,
// and the partly filled bundle is freed.
std::pair<int32_t, std::unique_ptr<KeyProvisioning::KeyBundleOmemo>> RestServerInterfaceImpl::readKeyBundle(
    const std::string& userName, const std::string& deviceId)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string response;
    const int32_t code = request("key-bundles?userName=" + Utilities::uriEncode(userName) +
                                     "&omemoDeviceId=" + Utilities::uriEncode(deviceId),
                                 kPost, std::string(), response, kOwnUser);
    if (code != SUCCESS) {
        return {code, nullptr};
    }
    auto parsed = parseBoundedJson(response);
    if (!parsed || !parsed->is_object()) {
        LOGGER(ERROR, __func__, " <-- JSON error while parsing key bundle, user: ", userName);
        return {REST_JSON_PARSE_ERROR, nullptr};
    }
    const nlohmann::json& json = *parsed;
    auto bundle = std::make_unique<KeyProvisioning::KeyBundleOmemo>();
    std::string identity;
    if (!readOptionalText(json, "identity", identity)) {
        return {REST_JSON_PARSE_ERROR, nullptr};
    }
    // Kept apart from the type check above so that the caller can tell a missing identity from a
    // malformed one.
    if (identity.empty()) {
        return {REST_JSON_IDENTITY_MISSING, nullptr};
    }
    bundle->identityKey = restDecodeKey(identity);
    if (!bundle->identityKey) {
        return {REST_JSON_PARSE_ERROR, nullptr};
    }
    const auto signedKey = json.find("signed");
    const auto preKey = json.find("preKey");
    const bool hasSigned = signedKey != json.end() && !signedKey->is_null();
    const bool hasPreKey = preKey != json.end() && !preKey->is_null();
    // One of the two keys is enough. A null member counts as absent, so {"signed":null} with a
    // usable preKey goes on, while both null is an error.
    if (!hasSigned && !hasPreKey) {
        return {REST_JSON_SIGNED_AND_OT_KEY_MISSING, nullptr};
    }
    if (hasSigned) {
        if (!signedKey->is_object()) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        std::string signature, key;
        bool idPresent = false;
        int32_t id = 0;
        // Types are checked before absence, so a wrongly typed key gives REST_JSON_PARSE_ERROR
        // even when the signature is missing too.
        if (!readOptionalText(*signedKey, "signature", signature) || !readOptionalText(*signedKey, "key", key) ||
            !restReadId(*signedKey, idPresent, id)) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        // The order of these checks decides which code is reported: with signature, key and id all
        // missing, the result is REST_JSON_SIGNATURE_MISSING.
        if (signature.empty()) {
            return {REST_JSON_SIGNATURE_MISSING, nullptr};
        }
        bundle->signature = std::make_unique<std::string>();
        if (!restDecodeBytes(signature, *bundle->signature)) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        if (key.empty()) {
            return {REST_JSON_SIGNATURE_KEY_MISSING, nullptr};
        }
        if (!idPresent) {
            return {REST_JSON_SIGNATURE_ID_MISSING, nullptr};
        }
        bundle->signedPreKey = std::make_unique<KeyProvisioning::PreKeyData>();
        bundle->signedPreKey->keyId = id;
        bundle->signedPreKey->key = restDecodeKey(key);
        if (!bundle->signedPreKey->key) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
    }
    if (hasPreKey) {
        if (!preKey->is_object()) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        std::string key;
        bool idPresent = false;
        int32_t id = 0;
        if (!readOptionalText(*preKey, "key", key) || !restReadId(*preKey, idPresent, id)) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        if (key.empty()) {
            return {REST_JSON_OT_KEY_MISSING, nullptr};
        }
        // An id of -1 ends here too, since restReadId reports it as not present.
        if (!idPresent) {
            return {REST_JSON_OT_ID_MISSING, nullptr};
        }
        auto data = std::make_unique<KeyProvisioning::PreKeyData>();
        data->keyId = id;
        data->key = restDecodeKey(key);
        if (!data->key) {
            return {REST_JSON_PARSE_ERROR, nullptr};
        }
        bundle->preKeys->push_front(std::move(data));
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return {SUCCESS, std::move(bundle)};
}

int32_t RestServerInterfaceImpl::getNumberAvailablePreKeys(const std::string& deviceId)
{
    LOGGER(DEBUGGING, __func__, " -->");
    std::string response;
    const int32_t code = request("devices/" + Utilities::uriEncode(deviceId) + "/number-of-keys", kGet, std::string(),
                                 response, kOwnUser);
    if (code != SUCCESS) {
        return code;
    }
    auto parsed = parseBoundedJson(response);
    if (!parsed || !parsed->is_object()) {
        LOGGER(ERROR, __func__, " <-- JSON error while parsing number of available keys, user: ", kOwnUser);
        return REST_JSON_PARSE_ERROR;
    }
    const auto available = parsed->find("available");
    // Unlike the optional members elsewhere, the count is required: absent or null is a parse
    // error, not zero.
    if (available == parsed->end() || !available->is_number_integer()) {
        return REST_JSON_PARSE_ERROR;
    }
    const auto count = available->get<int64_t>();
    // Count and error codes share the int32_t return value, so a negative count must not get
    // through, and one above INT32_MAX would not survive the cast.
    if (count < 0 || count > INT32_MAX) {
        return REST_JSON_PARSE_ERROR;
    }
    LOGGER(DEBUGGING, __func__, " <--");
    return static_cast<int32_t>(count);
}

} // namespace duzi
