#pragma once
// Field tables of the records in PushTokenDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/PushTokenDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<PushTokenRequestDTO> {
    using Record = PushTokenRequestDTO;
    static constexpr std::string_view name = "PushTokenRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(appPushId),
        VELISTO_FIELD(omemoDeviceId),
        VELISTO_FIELD(pushToken),
        VELISTO_FIELD(sipDevice),
    };
};

template <>
struct RecordTable<PushTokenResponseDTO> {
    using Record = PushTokenResponseDTO;
    static constexpr std::string_view name = "PushTokenResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(appPushId),
        VELISTO_FIELD(deviceId),
        VELISTO_FIELD(omemoDeviceId),
        VELISTO_FIELD(pushToken),
        VELISTO_FIELD(pushType),
        VELISTO_FIELD(sipDevice),
    };
};

}  // namespace velisto::detail
