#pragma once
// The account data received at login. All fields are required in storage.

#include <cstdint>
#include <string>

namespace framework {

struct AuthInfo {
    std::string displayName;
    std::string imUserName;
    std::string context;
    std::string sipUserName;
    std::string sipServer;
    std::string wsUrl;
    std::string sipPassword;
    std::string imServer;
    std::int64_t rpcVersion = 0;

    // The own internal number: sipUserName less a leading context.
    std::string internalNumber() const;

    bool operator==(const AuthInfo&) const = default;
};

}  // namespace framework
