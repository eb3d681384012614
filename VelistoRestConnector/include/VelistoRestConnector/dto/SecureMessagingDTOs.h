#pragma once
// The chat key server ("/api/v1/secure-messaging/..."): devices, key upload,
// key bundles, pre-key count. Keys and signatures travel as base64 text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velisto {

struct SecureMessagingDevicePostRequestDTO {
    std::string authorization{};
    std::string deviceId{};
    std::string deviceName{};
    std::string hardwareIdentifier{};
    std::string identity{};
    std::string signKey{};
};

struct SecureMessagingDeviceUpdatePutRequestDTO {
    std::string authorization{};
    std::string deviceName{};
    std::string signKey{};
};

struct SecureMessagingDevicePreKeyModelDTO {
    std::optional<std::int64_t> id{};
    std::string key{};
};

struct SecureMessagingDeviceSignedKeyModelDTO {
    std::optional<std::int64_t> id{};
    std::string key{};
    std::string signature{};
};

struct SecureMessagingDeviceKeysPostRequestDTO {
    std::vector<SecureMessagingDevicePreKeyModelDTO> preKeys{};
    SecureMessagingDeviceSignedKeyModelDTO signedPreKey{};  // JSON key "signed"
};

struct SecureMessagingDeviceResponseDTO {
    std::string authorization{};
    std::string created{};  // carried as received, not interpreted
    std::string deviceId{};
    std::string deviceName{};
    std::string hardwareIdentifier{};
    std::string signKey{};
};

struct SecureMessagingDevicesResponseDTO {
    std::vector<SecureMessagingDeviceResponseDTO> devices{};
};

struct SecureMessagingKeyBundleResponseDTO {
    std::string identity{};
    SecureMessagingDevicePreKeyModelDTO preKey{};
    SecureMessagingDeviceSignedKeyModelDTO signedPreKey{};  // JSON key "signed"
};

struct SecureMessagingNumberOfPreKeysResponseDTO {
    std::optional<std::int64_t> available{};
};

}  // namespace velisto
