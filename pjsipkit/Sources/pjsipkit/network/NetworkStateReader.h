#pragma once
// Reads the network state from the system: interface list, default routes
// and whether a name server is configured.

#include "NetworkState.h"

#include <string>

namespace sip::netdetail {

// Always gives a state (normalized); a part that could not be read stays
// empty and its reason is added to `errors` (empty when all went well).
NetworkState readNetworkState(std::string& errors);

}  // namespace sip::netdetail
