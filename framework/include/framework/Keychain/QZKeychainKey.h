#pragma once
// The names of the keychain items. The raw value is the stored item name,
// case-sensitive and spelled exactly as stored data expects it.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class QZKeychainKey {
    maximumLenghtOfInternalNumbers,
    imDataBaseKey,
    imUserData,
    rpcUserData,
    restUserData,
    sipUserData,
    displayUsername,
    accountName,
    customerId,
    authInfo,
    keychainMigrationCompleted,
    ipTelephonyActiveMac,
    userPassword,
};

inline constexpr std::array<QZKeychainKey, 13> kAllKeychainKeys = {
    QZKeychainKey::maximumLenghtOfInternalNumbers, QZKeychainKey::imDataBaseKey,
    QZKeychainKey::imUserData,                     QZKeychainKey::rpcUserData,
    QZKeychainKey::restUserData,                   QZKeychainKey::sipUserData,
    QZKeychainKey::displayUsername,                QZKeychainKey::accountName,
    QZKeychainKey::customerId,                     QZKeychainKey::authInfo,
    QZKeychainKey::keychainMigrationCompleted,     QZKeychainKey::ipTelephonyActiveMac,
    QZKeychainKey::userPassword,
};

std::string_view rawValue(QZKeychainKey key);
// Exactly one of the thirteen item names, else nothing.
std::optional<QZKeychainKey> keychainKeyFromRawValue(std::string_view text);

}  // namespace framework
