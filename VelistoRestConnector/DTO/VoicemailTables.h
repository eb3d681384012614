#pragma once
// Field tables of the records in VoicemailDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/VoicemailDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<VoiceMessageResponseDTO> {
    using Record = VoiceMessageResponseDTO;
    static constexpr std::string_view name = "VoiceMessageResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(callerId),
        VELISTO_FIELD(callerName),
        VELISTO_FIELD(callerNumber),
        VELISTO_FIELD(duration),
        VELISTO_FIELD(estimatedEmail),
        VELISTO_FIELD(estimatedFullNumber),
        VELISTO_FIELD(id),
        VELISTO_FIELD(messageNumber),
        VELISTO_FIELD(newMessage),
        VELISTO_FIELD(originTime),
        VELISTO_FIELD(queueId),
        VELISTO_FIELD(queueName),
    };
};

template <>
struct RecordTable<VoiceMessageUpdateRequestDTO> {
    using Record = VoiceMessageUpdateRequestDTO;
    static constexpr std::string_view name = "VoiceMessageUpdateRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(id),
        VELISTO_FIELD(read),
    };
};

template <>
struct RecordTable<VoiceMailConfigurationAvailabilityResponseDTO> {
    using Record = VoiceMailConfigurationAvailabilityResponseDTO;
    static constexpr std::string_view name = "VoiceMailConfigurationAvailabilityResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(configurationAvailable),
    };
};

}  // namespace velisto::detail
