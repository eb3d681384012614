#pragma once
// Participants of the PBX (GET "/api/v1/participants", a JSON array).

#include <cstdint>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

struct ParticipantNumberDTO {
    std::string number{};
    ParticipantNumberType type{};
};

struct ParticipantResponseDTO {
    std::string email{};
    std::string firstName{};
    std::int64_t id{};
    std::string imAddress{};
    std::string lastName{};
    std::vector<ParticipantNumberDTO> numbers{};
};

}  // namespace velisto
