/*
 * Holds the compile-time field tables of a participant and of a participant's number. Each record
 * has its own table, so the keys of a number are not repeated in the participant's.
 */
#pragma once
// Field tables of the records in ParticipantDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/ParticipantDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<ParticipantNumberDTO> {
    using Record = ParticipantNumberDTO;
    static constexpr std::string_view name = "ParticipantNumberDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(number),
        VELISTO_FIELD(type),
    };
};

template <>
struct RecordTable<ParticipantResponseDTO> {
    using Record = ParticipantResponseDTO;
    static constexpr std::string_view name = "ParticipantResponseDTO";
    // The participant's address is keyed imAddress here, while the phone book records use
    // imContact; the two are not interchangeable.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(email),
        VELISTO_FIELD(firstName),
        VELISTO_FIELD(id),
        VELISTO_FIELD(imAddress),
        VELISTO_FIELD(lastName),
        VELISTO_FIELD(numbers),
    };
};

}  // namespace velisto::detail
