#pragma once
// Turns the text naming the remote party of a call (the engine's remote
// address text, or a P-Asserted-Identity value) into display name and number.

#include <string>
#include <string_view>

namespace sip {

struct ParsedRemoteParty {
    std::string name;
    std::string number;
    friend bool operator==(const ParsedRemoteParty&, const ParsedRemoteParty&) = default;
};

class CallParser {
public:
    // Never fails: missing parts give empty texts. "%23" becomes "#" in both.
    static ParsedRemoteParty parse(std::string_view info);
};

}  // namespace sip
