/*
 * Converts each kind of keychain value to a JSON text with a single member "item", and back.
 * Encoders build a JSON value and hand it to wrap; decoders pass unwrap a reader that checks the
 * item and throws when it does not fit. Both helpers turn exceptions into an Error whose text
 * comes from failureText, so callers test a Result instead of catching. Byte values travel as
 * Base64 strings, and records as objects whose member names must match in the writing and the
 * reading function.
 */
#include <framework/Keychain/KeychainCoder.h>

#include <framework/Keychain/IMUserData.h>
#include <framework/Keychain/RESTUserData.h>
#include <framework/Keychain/RPCUserData.h>

#include "../Models/VelistoAuthTokenJson.h"
#include "KeychainJson.h"
#include "platform/Base64.h"

namespace framework {
namespace {

using keychainjson::json;
using namespace keychainjson;

// {"item": V}; dump() fails (and is reported) for text that is not UTF-8.
platform::Result<std::string> wrap(json value) {
    try {
        json document = json::object();
        document["item"] = std::move(value);
        return document.dump();
    } catch (const std::exception& e) {
        return platform::Error{0, failureText(e)};
    }
}

// The result type follows from what the reader returns. required() has already turned away a
// missing or null item, so a reader sees neither, and it rejects a wrong type by throwing.
template <class F>
auto unwrap(std::string_view document, F&& read) -> platform::Result<decltype(read(std::declval<const json&>()))> {
    try {
        json parsed = json::parse(document);
        expectObject(parsed, "keychain item");
        // The reader gets a reference into parsed, which ends with this call, so it has to return
        // a value of its own and not a reference.
        return read(required(parsed, "item"));
    } catch (const std::exception& e) {
        return platform::Error{0, failureText(e)};
    }
}

json sipToJson(const SIPUserData& v) {
    return {{"valid", v.valid()}, {"host", v.host()}, {"password", v.password()}, {"username", v.username()},
            {"tlsPort", v.tlsPort}};
}

SIPUserData sipFromJson(const json& o) {
    // The three strings must be present, but may be empty; only the flag and the port have
    // fallbacks.
    expectObject(o, "SIPUserData");
    std::string host = requiredString(o, "host");
    std::string password = requiredString(o, "password");
    std::string username = requiredString(o, "username");
    // Lenient for older items: a missing or odd "valid" reads true, a missing
    // or odd "tlsPort" reads 5061.
    bool valid = true;
    if (auto it = o.find("valid"); it != o.end() && it->is_boolean()) valid = it->get<bool>();
    std::int64_t tlsPort = SIPUserData::kDefaultTlsPort;
    // The JSON library counts unsigned numbers as integers too. One above INT64_MAX would turn
    // negative in the conversion, so it falls back to the default, as does 5061.0, which is a
    // floating-point number. The range of the port is not checked: 70000 is kept.
    if (auto it = o.find("tlsPort"); it != o.end() && it->is_number_integer() &&
                                     !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)) {
        tlsPort = it->get<std::int64_t>();
    }
    // Goes through stored() so that the flag just read is kept; the public constructor would work
    // it out anew.
    return SIPUserData::stored(valid, std::move(host), std::move(password), std::move(username), tlsPort);
}

json authToJson(const AuthInfo& v) {
    return {{"displayName", v.displayName}, {"imUserName", v.imUserName},   {"context", v.context},
            {"sipUserName", v.sipUserName}, {"sipServer", v.sipServer},     {"wsUrl", v.wsUrl},
            {"sipPassword", v.sipPassword}, {"imServer", v.imServer},       {"rpcVersion", v.rpcVersion}};
}

// Strict, unlike sipFromJson: one missing, null or mistyped member fails the whole record. A new
// member read with requiredString would therefore make items saved before it unreadable.
AuthInfo authFromJson(const json& o) {
    expectObject(o, "AuthInfo");
    AuthInfo v;
    v.displayName = requiredString(o, "displayName");
    v.imUserName = requiredString(o, "imUserName");
    v.context = requiredString(o, "context");
    v.sipUserName = requiredString(o, "sipUserName");
    v.sipServer = requiredString(o, "sipServer");
    v.wsUrl = requiredString(o, "wsUrl");
    v.sipPassword = requiredString(o, "sipPassword");
    v.imServer = requiredString(o, "imServer");
    v.rpcVersion = requiredInteger(o, "rpcVersion");
    return v;
}

}  // namespace

platform::Result<std::string> KeychainCoder<std::int64_t>::encode(const std::int64_t& value) { return wrap(value); }
platform::Result<std::int64_t> KeychainCoder<std::int64_t>::decode(std::string_view document) {
    return unwrap(document, [](const json& item) {
        // requiredInteger looks a member up by name, so the bare item is put into an object again
        // to share its type and range check. 7 passes; 7.5, "7" and 9223372036854775808 are
        // refused.
        json holder = {{"item", item}};
        return requiredInteger(holder, "item");
    });
}

platform::Result<std::string> KeychainCoder<bool>::encode(const bool& value) { return wrap(value); }
platform::Result<bool> KeychainCoder<bool>::decode(std::string_view document) {
    return unwrap(document, [](const json& item) {
        // Numbers are not taken for flags: 0 and 1 fail here.
        if (!item.is_boolean()) throw DecodingError("member \"item\" is not a Bool");
        return item.get<bool>();
    });
}

platform::Result<std::string> KeychainCoder<std::string>::encode(const std::string& value) { return wrap(value); }
platform::Result<std::string> KeychainCoder<std::string>::decode(std::string_view document) {
    return unwrap(document, [](const json& item) {
        if (!item.is_string()) throw DecodingError("member \"item\" is not a string");
        return item.get<std::string>();
    });
}

platform::Result<std::string> KeychainCoder<std::vector<std::uint8_t>>::encode(const std::vector<std::uint8_t>& value) {
    // JSON text has to be UTF-8, which arbitrary bytes are not, hence Base64.
    return wrap(platform::base64Encode(value));
}
platform::Result<std::vector<std::uint8_t>> KeychainCoder<std::vector<std::uint8_t>>::decode(std::string_view document) {
    return unwrap(document, [](const json& item) {
        if (!item.is_string()) throw DecodingError("member \"item\" is not a string");
        // Yields no value for malformed text, which must become an error here and not an empty
        // byte list.
        auto bytes = platform::base64Decode(item.get<std::string>());
        if (!bytes) throw DecodingError("member \"item\" is not Base64 data");
        return *bytes;
    });
}

platform::Result<std::string> KeychainCoder<AccountSuffix>::encode(const AccountSuffix& value) {
    return wrap(std::string(rawValue(value)));
}
platform::Result<AccountSuffix> KeychainCoder<AccountSuffix>::decode(std::string_view document) {
    return unwrap(document, [](const json& item) {
        if (!item.is_string()) throw DecodingError("member \"item\" is not a string");
        // Matches exactly, without folding case: "a" decodes, "A" does not.
        auto suffix = accountSuffixFromRawValue(item.get<std::string>());
        if (!suffix) throw DecodingError("member \"item\" is not an account suffix");
        return *suffix;
    });
}

platform::Result<std::string> KeychainCoder<AuthInfo>::encode(const AuthInfo& value) {
    return wrap(authToJson(value));
}
platform::Result<AuthInfo> KeychainCoder<AuthInfo>::decode(std::string_view document) {
    return unwrap(document, authFromJson);
}

// Reads the bare AuthInfo object, without the "item" member around it. A document made by encode
// fails here, because its top level has no "displayName".
platform::Result<AuthInfo> decodeAuthInfoObject(std::string_view text) {
    try {
        return authFromJson(json::parse(text));
    } catch (const std::exception& e) {
        return platform::Error{0, failureText(e)};
    }
}

platform::Result<std::string> KeychainCoder<SIPUserData>::encode(const SIPUserData& value) {
    return wrap(sipToJson(value));
}
platform::Result<SIPUserData> KeychainCoder<SIPUserData>::decode(std::string_view document) {
    return unwrap(document, sipFromJson);
}

platform::Result<std::string> KeychainCoder<std::shared_ptr<IMUserData>>::encode(const std::shared_ptr<IMUserData>& v) {
    // A null pointer is an error and not a JSON null, which required() would refuse when the item
    // is read back.
    if (!v) return platform::Error{0, "no chat account"};
    json o = {{"host", v->host}, {"username", v->username}, {"password", v->password}};
    // Left out when unset, and read back as unset by optionalString; an empty string is written
    // and so stays distinct from no server.
    if (v->attachmentServer) o["attachmentServer"] = *v->attachmentServer;
    return wrap(std::move(o));
}
platform::Result<std::shared_ptr<IMUserData>> KeychainCoder<std::shared_ptr<IMUserData>>::decode(
    std::string_view document) {
    return unwrap(document, [](const json& o) {
        expectObject(o, "IMUserData");
        return std::make_shared<IMUserData>(requiredString(o, "host"), requiredString(o, "username"),
                                            requiredString(o, "password"), optionalString(o, "attachmentServer"));
    });
}

platform::Result<std::string> KeychainCoder<std::shared_ptr<RPCUserData>>::encode(const std::shared_ptr<RPCUserData>& v) {
    if (!v) return platform::Error{0, "no RPC session"};
    json o = {{"host", v->host}, {"sessionID", v->sessionID}};
    // Each of the three optional members is written only when set. The two byte values need
    // Base64, while microSession is text already.
    if (v->secret) o["secret"] = platform::base64Encode(*v->secret);
    if (v->microKey) o["microKey"] = platform::base64Encode(*v->microKey);
    if (v->microSession) o["microSession"] = *v->microSession;
    return wrap(std::move(o));
}
platform::Result<std::shared_ptr<RPCUserData>> KeychainCoder<std::shared_ptr<RPCUserData>>::decode(
    std::string_view document) {
    return unwrap(document, [](const json& o) {
        expectObject(o, "RPCUserData");
        auto data = std::make_shared<RPCUserData>(requiredString(o, "host"), requiredString(o, "sessionID"),
                                                  optionalBytes(o, "secret"));
        // These two are no constructor arguments in this call, so they are filled in afterwards;
        // forgetting one here would lose it silently at the next save.
        data->microKey = optionalBytes(o, "microKey");
        data->microSession = optionalString(o, "microSession");
        return data;
    });
}

platform::Result<std::string> KeychainCoder<std::shared_ptr<RESTUserData>>::encode(
    const std::shared_ptr<RESTUserData>& v) {
    if (!v) return platform::Error{0, "no REST login"};
    // The token has its own JSON functions, shared with the models; here it is only nested under
    // "oAuthToken".
    return wrap(json{{"host", v->host()}, {"oAuthToken", velistoAuthTokenToJson(v->oAuthToken)}});
}
platform::Result<std::shared_ptr<RESTUserData>> KeychainCoder<std::shared_ptr<RESTUserData>>::decode(
    std::string_view document) {
    return unwrap(document, [](const json& o) {
        expectObject(o, "RESTUserData");
        // Read before the call below because the order in which arguments are evaluated is not
        // fixed: with both members bad, the error always names the host.
        std::string host = requiredString(o, "host");
        return std::make_shared<RESTUserData>(std::move(host), velistoAuthTokenFromJson(required(o, "oAuthToken")));
    });
}

}  // namespace framework
