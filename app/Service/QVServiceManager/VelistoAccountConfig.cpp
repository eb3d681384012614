/*
 * Renders an account as text without its password and derives the transport of registrations from
 * the stored settings.
 */
#include "app/Service/QVServiceManager/VelistoAccountConfig.h"

#include <algorithm>
#include <cctype>

namespace app {

const char* transportName(sip::TransportType type) { return type == sip::TransportType::TLS ? "TLS" : "TCP"; }

std::string VelistoAccountConfig::description() const {
    return "<VelistoAccountConfig username:" + username + " serverURL:" + serverURL +
           " transportType:" + transportName(transportType) + " srtp:" + (srtp ? "true" : "false") + ">";
}

RegistrationTransport RegistrationTransport::from(framework::SharedDefaults& settings) {
    // This comes first, so a server type of "tcp" has no effect while SRTP is on.
    if (settings.enableSRTP.wrappedValue()) return {sip::TransportType::TLS, true};
    if (auto type = settings.sipConnectionTypeOnServer.wrappedValue()) {
        std::string lower = *type;
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "tls") return {sip::TransportType::TLS, false};
    }
    return {sip::TransportType::TCP, false};
}

}  // namespace app
