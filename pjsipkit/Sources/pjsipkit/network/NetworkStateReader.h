#pragma once
// Reads the network state from the system: interface list, default routes,
// whether a name server is configured and the routes to the servers.

#include "NetworkState.h"
#include "ServerRoutes.h"

#include <string>
#include <vector>

namespace sip::netdetail {

// Always gives a state (normalized); a part that could not be read stays
// empty and its reason is added to `errors` (empty when all went well).
NetworkState readNetworkState(std::string& errors, const std::vector<ServerAddress>& servers);

}  // namespace sip::netdetail
