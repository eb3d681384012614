#pragma once
// One SIP account. `valid` is worked out when the record is made and stored
// with it; isValid() looks at the texts again.

#include <cstdint>
#include <string>

#include <framework/Keychain/OPBJCSIPUserData.h>

namespace framework {

class SIPUserData {
public:
    static constexpr std::int64_t kDefaultTlsPort = 5061;

    SIPUserData(std::string host, std::string password, std::string username, std::int64_t tlsPort);
    // tlsPort 5061: the carrier has no port.
    explicit SIPUserData(const OPBJCSIPUserData& carrier);
    // As read back from storage: every field as given.
    static SIPUserData stored(bool valid, std::string host, std::string password, std::string username,
                              std::int64_t tlsPort);

    bool valid() const { return valid_; }
    const std::string& host() const { return host_; }
    const std::string& password() const { return password_; }
    const std::string& username() const { return username_; }
    std::int64_t tlsPort = kDefaultTlsPort;

    bool isValid() const { return !host_.empty() && !password_.empty() && !username_.empty(); }

    bool operator==(const SIPUserData&) const = default;

private:
    SIPUserData() = default;
    bool valid_ = false;
    std::string host_;
    std::string password_;
    std::string username_;
};

}  // namespace framework
