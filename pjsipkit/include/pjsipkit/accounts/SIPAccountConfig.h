#pragma once
// The input record that adds one SIP account: account and registrar URIs,
// digest credentials, registration expiry, media and STUN choices, the server
// and the transport. The password is never part of its description.

#include <pjsipkit/accounts/SIPUriText.h>
#include <pjsipkit/accounts/TransportType.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sip {

class Account;

class SIPAccountConfig {
public:
    // Registration expiry in seconds for a session time-out: not positive or
    // not a number gives 600, up to 90 gives 90, else the whole seconds
    // (limited to what the engine takes, 2^31 - 1).
    static std::uint32_t registrationExpiry(double sessionTimeout);

    // Nothing for an empty user name, server or password (after trimming),
    // or a server text that is not host[:port].
    static std::optional<SIPAccountConfig> make(const std::string& username, const std::string& serverURL,
                                                const std::string& password, TransportType transportType,
                                                const std::string& realm, bool srtp, bool stun,
                                                double sessionTimeout);
    // The configuration of a known account; an empty realm of the account is
    // set to "*" first. Nothing when user name, server or password is missing.
    static std::optional<SIPAccountConfig> fromAccount(Account& account);

    // Copies the configuration into the account (user name, password, server,
    // transport, realm, SRTP, STUN, session time-out).
    void apply(Account& account) const;

    const std::string& id() const { return id_; }                 // "sip:" + user + "@" + server + transport
    const std::string& registrationUri() const { return regUri_; } // "sip:" + server + transport
    const std::string& scheme() const { return scheme_; }         // "digest"
    const std::string& realm() const { return realm_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    const std::string& host() const { return host_; }
    const ServerAddress& server() const { return server_; }
    TransportType transportType() const { return transportType_; }
    double sessionTimeout() const { return sessionTimeout_; }
    void setSessionTimeout(double seconds) { sessionTimeout_ = seconds; }
    bool srtpRequired() const { return srtpRequired_; }
    bool stunRequired() const { return stunRequired_; }
    void setStunRequired(bool value) { stunRequired_ = value; }

    // Equal in everything but STUN (session time-outs compare as numbers, so
    // NaN is never equal).
    friend bool operator==(const SIPAccountConfig& a, const SIPAccountConfig& b);

    // "<SIPAccountConfig regURI:... scheme:... realm:... username:...
    // sessionTimeout:... srtpReq:... stunReq:... host:... transportType:...>"
    std::string debugDescription() const;

private:
    SIPAccountConfig() = default;

    std::string id_;
    std::string regUri_;
    std::string scheme_ = "digest";
    std::string realm_;
    std::string username_;
    std::string password_;
    double sessionTimeout_ = 600.0;
    bool srtpRequired_ = false;
    bool stunRequired_ = false;
    std::string host_;
    ServerAddress server_;
    TransportType transportType_ = TransportType::TCP;
};

}  // namespace sip
