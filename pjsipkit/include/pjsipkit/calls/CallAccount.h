#pragma once
// What the call layer needs to know of a SIP account, and where it learns the
// accounts from. The account manager (or an adapter over it) implements the
// directory; the call layer keeps copies, never the accounts themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sip {

struct CallAccount {
    std::int32_t accountId = -1;  // the stack's account id
    std::string serverURL;        // host, or host:port, of the account's server
    bool tls = false;             // transport TLS, else TCP
    std::string description;      // for log lines; never holds the password
    bool hasRegistration = false;
    int status = 0;               // SIP status of the last registration
};

class CallAccountDirectory {
public:
    virtual ~CallAccountDirectory() = default;
    virtual std::vector<CallAccount> allAccounts() const = 0;
    virtual std::optional<CallAccount> defaultAccount() const = 0;
};

}  // namespace sip
