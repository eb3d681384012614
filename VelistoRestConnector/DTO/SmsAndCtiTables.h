#pragma once
// Field tables of the records in SmsAndCtiDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/SmsAndCtiDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<SmsSendRequestDTO> {
    using Record = SmsSendRequestDTO;
    static constexpr std::string_view name = "SmsSendRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(recipient),
        VELISTO_FIELD(text),
    };
};

template <>
struct RecordTable<SmsSendResponseDTO> {
    using Record = SmsSendResponseDTO;
    static constexpr std::string_view name = "SmsSendResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(sent),
    };
};

template <>
struct RecordTable<VoipCtiCallRequestDTO> {
    using Record = VoipCtiCallRequestDTO;
    static constexpr std::string_view name = "VoipCtiCallRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(ownNumber),
        VELISTO_FIELD(targetNumber),
    };
};

template <>
struct RecordTable<VoipCtiCallResponseDTO> {
    using Record = VoipCtiCallResponseDTO;
    static constexpr std::string_view name = "VoipCtiCallResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(success),
    };
};

}  // namespace velisto::detail
