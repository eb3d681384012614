/*
 * Turns REST participant records into framework participants through makeParticipant, one entry
 * per record in the same order; no records give an empty list.
 */
#include "app/Service/VelistoMessageHandler/ParticipantList.h"

#include "framework/Contacts/ContactRecordConversions.h"

namespace app {

std::vector<framework::Participant::Ptr> participantList(const std::vector<velisto::ParticipantResponseDTO>& records) {
    std::vector<framework::Participant::Ptr> participants;
    participants.reserve(records.size());
    for (const auto& record : records) participants.push_back(framework::makeParticipant(record));
    return participants;
}

}  // namespace app
