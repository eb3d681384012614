#pragma once
// Field tables of the records in SecureMessagingDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/SecureMessagingDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<SecureMessagingDevicePostRequestDTO> {
    using Record = SecureMessagingDevicePostRequestDTO;
    static constexpr std::string_view name = "SecureMessagingDevicePostRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(authorization),
        VELISTO_FIELD(deviceId),
        VELISTO_FIELD(deviceName),
        VELISTO_FIELD(hardwareIdentifier),
        VELISTO_FIELD(identity),
        VELISTO_FIELD(signKey),
    };
};

template <>
struct RecordTable<SecureMessagingDeviceUpdatePutRequestDTO> {
    using Record = SecureMessagingDeviceUpdatePutRequestDTO;
    static constexpr std::string_view name = "SecureMessagingDeviceUpdatePutRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(authorization),
        VELISTO_FIELD(deviceName),
        VELISTO_FIELD(signKey),
    };
};

template <>
struct RecordTable<SecureMessagingDevicePreKeyModelDTO> {
    using Record = SecureMessagingDevicePreKeyModelDTO;
    static constexpr std::string_view name = "SecureMessagingDevicePreKeyModelDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(id),
        VELISTO_FIELD(key),
    };
};

template <>
struct RecordTable<SecureMessagingDeviceSignedKeyModelDTO> {
    using Record = SecureMessagingDeviceSignedKeyModelDTO;
    static constexpr std::string_view name = "SecureMessagingDeviceSignedKeyModelDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(id),
        VELISTO_FIELD(key),
        VELISTO_FIELD(signature),
    };
};

template <>
struct RecordTable<SecureMessagingDeviceKeysPostRequestDTO> {
    using Record = SecureMessagingDeviceKeysPostRequestDTO;
    static constexpr std::string_view name = "SecureMessagingDeviceKeysPostRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(preKeys),
        field("signed", &Record::signedPreKey),  // "signed" is a C++ keyword
    };
};

template <>
struct RecordTable<SecureMessagingDeviceResponseDTO> {
    using Record = SecureMessagingDeviceResponseDTO;
    static constexpr std::string_view name = "SecureMessagingDeviceResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(authorization),
        VELISTO_FIELD(created),
        VELISTO_FIELD(deviceId),
        VELISTO_FIELD(deviceName),
        VELISTO_FIELD(hardwareIdentifier),
        VELISTO_FIELD(signKey),
    };
};

template <>
struct RecordTable<SecureMessagingDevicesResponseDTO> {
    using Record = SecureMessagingDevicesResponseDTO;
    static constexpr std::string_view name = "SecureMessagingDevicesResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(devices),
    };
};

template <>
struct RecordTable<SecureMessagingKeyBundleResponseDTO> {
    using Record = SecureMessagingKeyBundleResponseDTO;
    static constexpr std::string_view name = "SecureMessagingKeyBundleResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(identity),
        VELISTO_FIELD(preKey),
        field("signed", &Record::signedPreKey),  // "signed" is a C++ keyword
    };
};

template <>
struct RecordTable<SecureMessagingNumberOfPreKeysResponseDTO> {
    using Record = SecureMessagingNumberOfPreKeysResponseDTO;
    static constexpr std::string_view name = "SecureMessagingNumberOfPreKeysResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(available),
    };
};

}  // namespace velisto::detail
