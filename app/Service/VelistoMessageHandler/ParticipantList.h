#pragma once
// The PBX's participant list (the colleagues of the user's telephone
// system) as the application's participant contacts.

#include <vector>

#include "VelistoRestConnector/dto/ParticipantDTOs.h"
#include "framework/Contacts/Participant.h"

namespace app {

// One participant per record, same length and order; the numbers keep the
// order of the record with their fixed labels, the sort string follows the
// process's contact sort order (no separator between the names).
std::vector<framework::Participant::Ptr> participantList(const std::vector<velisto::ParticipantResponseDTO>& records);

}  // namespace app
