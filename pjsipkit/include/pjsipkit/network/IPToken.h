#pragma once
// Fingerprints of the device's IP addresses, compared to tell whether the set
// of addresses changed between two usable network paths.

#include <string>

namespace sip {

struct IPToken {
    // Fingerprint of all collected addresses of both families.
    std::string anyToken;
    // "-" when no IPv4 address was collected, else the same text as anyToken.
    // It is deliberately not a fingerprint of the IPv4 addresses alone:
    // callers compare it as it always was.
    std::string v4Token;
    // "-" when no IPv6 address was collected, else the same text as anyToken.
    std::string v6Token;

    // Standard textual form: IPToken(anyToken: "..", v4Token: "..", v6Token: "..").
    std::string description() const;

    friend bool operator==(const IPToken&, const IPToken&) = default;
};

}  // namespace sip
