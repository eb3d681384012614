#pragma once
// The chat account. Shared object: the item cache hands out the very object
// it holds, so a change to a returned object shows in later cached reads of
// this process until it is stored through the setter.

#include <optional>
#include <string>

namespace framework {

class IMUserData {
public:
    IMUserData(std::string host, std::string username, std::string password,
               std::optional<std::string> attachmentServer = std::nullopt)
        : host(std::move(host)), username(std::move(username)), password(std::move(password)),
          attachmentServer(std::move(attachmentServer)) {}

    std::string host;
    std::string username;
    std::string password;
    std::optional<std::string> attachmentServer;
};

}  // namespace framework
