#pragma once
// The provisioned SIP account prepared for registration. Its description
// never carries the password.

#include <string>

#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/accounts/TransportType.h"

namespace app {

struct VelistoAccountConfig {
    std::string username;
    std::string serverURL;  // host, possibly ":" and a port
    std::string password;
    sip::TransportType transportType = sip::TransportType::TCP;
    bool srtp = false;

    // "<VelistoAccountConfig username:... serverURL:... transportType:TCP srtp:false>"
    std::string description() const;
    bool operator==(const VelistoAccountConfig&) const = default;
};

// "TCP" or "TLS".
const char* transportName(sip::TransportType type);

// The transport and media encryption of registrations: SRTP on gives TLS
// with SRTP, else the server's connection type "tls" (any case) gives TLS,
// else TCP.
struct RegistrationTransport {
    sip::TransportType transportType = sip::TransportType::TCP;
    bool srtp = false;
    static RegistrationTransport from(framework::SharedDefaults& settings);
};

}  // namespace app
