#pragma once
// The contact models built from the PBX's REST records, and the records
// built from them, for the service layer that loads and saves the lists.

#include <cstdint>
#include <optional>

#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"
#include "VelistoRestConnector/dto/ParticipantDTOs.h"
#include "VelistoRestConnector/dto/PrivatePhoneBookDTOs.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"
#include "framework/Contacts/Kurzwahl.h"
#include "framework/Contacts/Participant.h"
#include "framework/Contacts/VelistoFavorit.h"

namespace framework {

// A key per quick-dialling record (origin and read-only flag are not kept).
Kurzwahl::Ptr makeKurzwahl(const velisto::QuickDiallingResponseDTO& record);

// The label of a server phone-book number type ("MAIN" reads as `main`).
VelistoHandleLabel label(velisto::PhoneBookNumberTypeModel type);
// The server type of a label: `main` is "MAIN"; `standard`, `display`,
// `external` and every free-text label are "UNKNOWN".
velisto::PhoneBookNumberTypeModel phoneBookNumberType(const VelistoHandleLabel& label);

// A favourite per private phone-book entry.
VelistoFavorit::Ptr makeFavorit(const velisto::PhoneBookPrivateResponseDTO& entry);
// A favourite per global phone-book entry; its e-mail stays empty.
VelistoFavorit::Ptr makeFavorit(const velisto::PhoneBookGlobalResponseDTO& entry);
// The request that writes the favourite back, or none when one of the
// eleven text fields holds no value (the write is refused).
std::optional<velisto::PhoneBookPrivateRequestDTO> phoneBookPrivateRequest(const VelistoFavorit& favorit);
// The server entry to update: the identifier read as a decimal integer;
// none (create a new entry) for an empty or non-numeric identifier.
std::optional<std::int64_t> phoneBookEntryId(const VelistoFavorit& favorit);

// A participant per entry of the participant list; its sort string follows
// ContactSort's current order.
Participant::Ptr makeParticipant(const velisto::ParticipantResponseDTO& entry);

}  // namespace framework
