#pragma once
// One of the user's provisioned SIP devices as the server lists it; read
// only after construction. The selection predicates write a log line on
// every evaluation, so they take the logger.

#include <array>
#include <optional>
#include <string>

namespace qvlogging {
class Logger;
}

namespace app {

class SIPAccountInformation {
public:
    // The handheld applications' user-agent markers, first match wins.
    static constexpr std::array<const char*, 3> kUserAgentMarkers = {"VelistoMobile", "Velisto Android", "Velisto iOS"};

    SIPAccountInformation(std::optional<std::string> userAgent, std::optional<std::string> username,
                          std::optional<std::string> readableName, bool extensionInUse);

    const std::optional<std::string>& userAgent() const { return userAgent_; }
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& readableName() const { return readableName_; }
    bool extensionInUse() const { return extensionInUse_; }

    // The first marker the user agent contains, else the user agent itself.
    std::optional<std::string> normalizedUserAgent() const;
    // "<SIPAccountInformation userAgent:... username:... readableName: ... extensionInUse: ...>"
    std::string debugDescription() const;
    // May be taken over by this client (warning lines explain the answer).
    bool reusable(qvlogging::Logger& log) const;
    // False only while its extension is in use (with an error line).
    bool usable(qvlogging::Logger& log) const;

    bool operator==(const SIPAccountInformation&) const = default;

private:
    std::optional<std::string> userAgent_;
    std::optional<std::string> username_;
    std::optional<std::string> readableName_;
    bool extensionInUse_ = false;
};

}  // namespace app
