/*
 * Cleans and checks SIP address text typed or configured as plain strings. parseServer trims its
 * input, splits it into host and optional port, and returns nullopt for anything it can't read
 * whole. A bracketed host goes through the IPv6 check and keeps its brackets in
 * ServerAddress::host, while bareHost gives it without them. escapedUser prepares a user part for
 * insertion into a SIP URI.
 */
#include <pjsipkit/accounts/SIPUriText.h>

#include <cctype>
#include <charconv>

namespace sip {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Labels are 1 to 63 characters and neither start nor end with a hyphen. Starting previous at '.'
// has no effect on the first label, whose length of 0 already refuses a leading hyphen. One
// trailing dot passes, so "pbx.local." is valid, but "a..b" is not.
bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t labelLength = 0;
    char previous = '.';
    for (char c : host) {
        if (c == '.') {
            if (labelLength == 0 || previous == '-') return false;
            labelLength = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            if (labelLength == 0 && c == '-') return false;
            if (++labelLength > 63) return false;
        } else {
            return false;
        }
        previous = c;
    }
    return previous != '-';
}

bool isIPv6Literal(std::string_view inner) {
    if (inner.size() < 2) return false;
    for (char c : inner) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return inner.find(':') != std::string_view::npos;
}

}  // namespace

std::string ServerAddress::bareHost() const {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

std::string SIPUriText::trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string SIPUriText::escapedUser(std::string_view user) {
    // unreserved (RFC 3261) plus the user-unreserved characters that cannot
    // start parameters or headers: & = + $ ,
    static constexpr std::string_view kPlain = "-_.!~*'()&=+$,";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(user.size());
    for (char c : user) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kPlain.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            // '#' is byte 0x23 and becomes "%23". A '%' in the input is escaped as well, so text
            // that is already escaped must not be passed in.
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<ServerAddress> SIPUriText::parseServer(std::string_view server) {
    const std::string text = trimmed(server);
    std::string_view rest = text;
    ServerAddress address;
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || !isIPv6Literal(rest.substr(1, close - 1))) return std::nullopt;
        address.host = std::string(rest.substr(0, close + 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            portText = rest.substr(1);
            if (portText.empty()) return std::nullopt;
        }
    } else {
        // An IPv6 address without brackets ends here as a failure: "fe80::1" splits into host
        // "fe80" and port text ":1", which is no number.
        const auto colon = rest.find(':');
        std::string_view host = rest.substr(0, colon);
        if (!isHostName(host)) return std::nullopt;
        address.host = std::string(host);
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) return std::nullopt;
        }
    }
    if (!portText.empty()) {
        unsigned port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The whole port text must be digits: "5060x" stops early at 'x' and is refused.
        if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
            return std::nullopt;
        }
        address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

}  // namespace sip
