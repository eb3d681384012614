#pragma once
// A session with a server interface. Shared object (see IMUserData).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framework {

class RPCUserData {
public:
    RPCUserData(std::string host, std::string sessionID, std::optional<std::vector<std::uint8_t>> secret)
        : host(std::move(host)), secret(std::move(secret)), sessionID(std::move(sessionID)) {}

    std::string host;
    std::optional<std::vector<std::uint8_t>> secret;
    std::string sessionID;
    std::optional<std::vector<std::uint8_t>> microKey;
    std::optional<std::string> microSession;
};

}  // namespace framework
