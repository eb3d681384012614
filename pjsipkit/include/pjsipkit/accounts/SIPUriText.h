#pragma once
// The pieces of account URIs built from provisioned texts. Texts are trimmed,
// the user part is percent-escaped (so ";", "?", "@", ">" and the like can
// neither add URI parameters or headers nor change the host), and a server
// must be a host name, an IPv4 address or a bracketed IPv6 address,
// optionally followed by ":" and a port 1..65535.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sip {

struct ServerAddress {
    std::string host;        // as written (an IPv6 literal keeps its brackets)
    std::uint16_t port = 0;  // 0: none given
    // host without IPv6 brackets, for the engine's address API.
    std::string bareHost() const;
    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

class SIPUriText {
public:
    // Leading and trailing white space (spaces, tabs, line breaks) removed.
    static std::string trimmed(std::string_view text);
    // Percent-escapes every byte that is not allowed unescaped in a SIP user
    // part, and every character that could end it or start parameters.
    static std::string escapedUser(std::string_view user);
    // The parsed server text (trimmed first), or none for anything that is
    // not host[:port].
    static std::optional<ServerAddress> parseServer(std::string_view server);
};

}  // namespace sip
