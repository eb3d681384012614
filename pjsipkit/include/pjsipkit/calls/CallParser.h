#pragma once
// Turns the text naming the remote party of a call (the engine's remote
// address text, or a P-Asserted-Identity value) into display name and number.

#include <cstddef>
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
    // Bytes of the text that are read; the rest of a longer text is ignored
    // (names and numbers stand at its start). The text comes from the wire.
    static constexpr std::size_t kMaximumInfoLength = 2048;

    // Never fails: missing parts give empty texts. "%23" becomes "#" in both.
    // Time linear in the length read, whatever the text holds.
    static ParsedRemoteParty parse(std::string_view info);
};

}  // namespace sip
