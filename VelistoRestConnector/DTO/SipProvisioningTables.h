#pragma once
// Field tables of the records in SipProvisioningDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/SipProvisioningDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<SipAccountResponseDTO> {
    using Record = SipAccountResponseDTO;
    static constexpr std::string_view name = "SipAccountResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(extensionInUse),
        VELISTO_FIELD(readableName),
        VELISTO_FIELD(userAgent),
        VELISTO_FIELD(userName),
    };
};

template <>
struct RecordTable<SipCodecResponseDTO> {
    using Record = SipCodecResponseDTO;
    static constexpr std::string_view name = "SipCodecResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(codecName),
    };
};

template <>
struct RecordTable<SipMobileProvisioningRequestDTO> {
    using Record = SipMobileProvisioningRequestDTO;
    static constexpr std::string_view name = "SipMobileProvisioningRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(readableName),
    };
};

template <>
struct RecordTable<SipMobileProvisioningResponseDTO> {
    using Record = SipMobileProvisioningResponseDTO;
    static constexpr std::string_view name = "SipMobileProvisioningResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(device),
        VELISTO_FIELD(password),
        VELISTO_FIELD(readableName),
        VELISTO_FIELD(sipTlsPort),
        VELISTO_FIELD(sipUrl),
        VELISTO_FIELD(srtpSupported),
        VELISTO_FIELD(tlsSupported),
        VELISTO_FIELD(userName),
    };
};

template <>
struct RecordTable<SipMobileUpdateReadableNameResponseDTO> {
    using Record = SipMobileUpdateReadableNameResponseDTO;
    static constexpr std::string_view name = "SipMobileUpdateReadableNameResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(device),
        VELISTO_FIELD(readableName),
    };
};

}  // namespace velisto::detail
