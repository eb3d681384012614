#pragma once
// Reads the observed SIP headers of a received message into a dictionary.
// The engine hands out a message's headers by name only, so each observed
// name is asked for; a header is found wherever it stands in the message and
// its value is kept at full length.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sip {

class SIPHeaderReader {
public:
    // The value of the first header of that name in the message; none when absent.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    // Keys are spelled as in `observed`; an empty list gives an empty result
    // without a log line.
    static std::map<std::string, std::string> headerFrom(const std::vector<std::string>& observed,
                                                         const Lookup& lookup);
    // The same with SIPSettings::shared().observedHeaders().
    static std::map<std::string, std::string> headerFrom(const Lookup& lookup);
};

}  // namespace sip
