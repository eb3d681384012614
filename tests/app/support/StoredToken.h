#pragma once
// A PBX token as a finished login stores it.

#include <chrono>
#include <string>

#include "framework/Models/VelistoAuthToken.h"

namespace apptest {

// Valid for an hour from now.
inline framework::VelistoAuthToken freshStoredToken(const std::string& access = "access",
                                                    const std::string& refresh = "refresh") {
    framework::VelistoAuthToken token;
    token.accessToken = access;
    token.tokenType = "bearer";
    token.refreshToken = refresh;
    token.expires = framework::TokenDate::fromSystemTime(std::chrono::system_clock::now() + std::chrono::hours(1));
    token.clientID = "app";
    return token;
}

}  // namespace apptest
