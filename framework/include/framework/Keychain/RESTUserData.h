#pragma once
// The login at the server's REST interface. Shared object (see IMUserData).

#include <string>

#include <framework/Models/VelistoAuthToken.h>

namespace framework {

class RESTUserData {
public:
    RESTUserData(std::string host, VelistoAuthToken oAuthToken)
        : oAuthToken(std::move(oAuthToken)), host_(std::move(host)) {}

    const std::string& host() const { return host_; }
    VelistoAuthToken oAuthToken;

private:
    std::string host_;
};

}  // namespace framework
