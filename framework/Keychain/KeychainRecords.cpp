/*
 * Builds the SIP login record and strips the context from a SIP user name. A login made from its
 * parts has its validity worked out, whereas one restored through stored() keeps the flag it was
 * saved with.
 */
#include <framework/Keychain/AuthInfo.h>
#include <framework/Keychain/SIPUserData.h>

namespace framework {

SIPUserData::SIPUserData(std::string host, std::string password, std::string username, std::int64_t tlsPort)
    : tlsPort(tlsPort), host_(std::move(host)), password_(std::move(password)), username_(std::move(username)) {
    // Runs last, once the members are filled from the arguments.
    valid_ = isValid();
}

SIPUserData::SIPUserData(const OPBJCSIPUserData& carrier)
    : SIPUserData(carrier.host(), carrier.password(), carrier.username(), kDefaultTlsPort) {}

SIPUserData SIPUserData::stored(bool valid, std::string host, std::string password, std::string username,
                                std::int64_t tlsPort) {
    SIPUserData data;
    data.valid_ = valid;
    data.host_ = std::move(host);
    data.password_ = std::move(password);
    data.username_ = std::move(username);
    data.tlsPort = tlsPort;
    return data;
}

std::string AuthInfo::internalNumber() const {
    // With context "30", "30100" gives "100". A name that does not start with the context, or is
    // shorter, is returned whole, as it is for an empty context.
    if (sipUserName.compare(0, context.size(), context) == 0) return sipUserName.substr(context.size());
    return sipUserName;
}

}  // namespace framework
