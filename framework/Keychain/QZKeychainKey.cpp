/*
 * Translates keychain keys to the names used for their stored items, and back. The reverse
 * direction runs rawValue over kAllKeychainKeys, so the names are written down once and both
 * directions agree.
 */
#include <framework/Keychain/QZKeychainKey.h>

namespace framework {

// Changing a text here would make items already stored under it unreachable. The spelling can
// differ from the enumerator: imDataBaseKey gives "IMDataBaseKey".
std::string_view rawValue(QZKeychainKey key) {
    switch (key) {
        case QZKeychainKey::maximumLenghtOfInternalNumbers: return "maximumLenghtOfInternalNumbers";
        case QZKeychainKey::imDataBaseKey: return "IMDataBaseKey";
        case QZKeychainKey::imUserData: return "IMUserData";
        case QZKeychainKey::rpcUserData: return "RPCUserData";
        case QZKeychainKey::restUserData: return "RESTUserData";
        case QZKeychainKey::sipUserData: return "SIPUserData";
        case QZKeychainKey::displayUsername: return "DisplayUserName";
        case QZKeychainKey::accountName: return "AccountName";
        case QZKeychainKey::customerId: return "CustomerId";
        case QZKeychainKey::authInfo: return "AuthInfo";
        case QZKeychainKey::keychainMigrationCompleted: return "KeychainMigrationCompleted";
        case QZKeychainKey::ipTelephonyActiveMac: return "ipTelephonyActiveMac";
        case QZKeychainKey::userPassword: return "userPassword";
    }
    return {};
}

// The match is exact and case-sensitive, and a key absent from kAllKeychainKeys is never found.
std::optional<QZKeychainKey> keychainKeyFromRawValue(std::string_view text) {
    for (auto key : kAllKeychainKeys) {
        if (rawValue(key) == text) return key;
    }
    return std::nullopt;
}

}  // namespace framework
