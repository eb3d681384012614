#pragma once
// Whether a report on a stored message (a receipt, a send error) comes from
// the one it concerns: the partner of the message's conversation. Anybody
// who learned or guessed a message's identifier could otherwise mark it
// delivered, read or failed.

#include <string_view>

namespace framework {
class VelistoMessageModel;
}

namespace app {

// `address` names the message's partner: the same bare address, whatever
// its case and resource.
bool namesMessagePartner(const framework::VelistoMessageModel& message, std::string_view address);

// ... or the partner's server, which refuses a message in its domain's name.
bool speaksForMessagePartner(const framework::VelistoMessageModel& message, std::string_view address);

}  // namespace app
