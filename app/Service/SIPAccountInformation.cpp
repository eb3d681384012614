/*
 * Holds what is known of one SIP device and judges whether this client may take it over. The
 * stricter test looks at the user agent, then the readable name, then the in-use flag, and the
 * first that settles the matter ends it. The weaker test looks at the in-use flag alone.
 */
#include "app/Service/SIPAccountInformation.h"

#include "QVLogging/Logger.h"

namespace app {

SIPAccountInformation::SIPAccountInformation(std::optional<std::string> userAgent, std::optional<std::string> username,
                                             std::optional<std::string> readableName, bool extensionInUse)
    : userAgent_(std::move(userAgent)),
      username_(std::move(username)),
      readableName_(std::move(readableName)),
      extensionInUse_(extensionInUse) {}

std::optional<std::string> SIPAccountInformation::normalizedUserAgent() const {
    if (!userAgent_) return std::nullopt;
    // A marker may stand anywhere in the text, so "Velisto iOS/5 (phone)" gives "Velisto iOS".
    for (const char* marker : kUserAgentMarkers) {
        if (userAgent_->find(marker) != std::string::npos) return std::string(marker);
    }
    return userAgent_;
}

std::string SIPAccountInformation::debugDescription() const {
    auto text = [](const std::optional<std::string>& value) { return value ? *value : std::string("nil"); };
    return "<SIPAccountInformation userAgent:" + text(userAgent_) + " username:" + text(username_) +
           " readableName: " + text(readableName_) + " extensionInUse: " + (extensionInUse_ ? "true" : "false") + ">";
}

bool SIPAccountInformation::reusable(qvlogging::Logger& log) const {
    const std::string name = username_.value_or("");
    const bool hasReadableName = readableName_ && !readableName_->empty();
    if (userAgent_ && !userAgent_->empty()) {
        for (const char* marker : kUserAgentMarkers) {
            // This answer comes before the in-use flag is looked at, so a handheld device without
            // a readable name is reusable even while its extension is in use, although usable()
            // refuses it.
            if (userAgent_->find(marker) != std::string::npos && !hasReadableName) {
                log.warning("Account " + name + " is reusable. No Readble Name is set but user Agent is Mobile");
                return true;
            }
        }
        log.warning("Account " + name + " is not Reusable. Has user agent " + *userAgent_);
        return false;
    }
    // Reached only when the user agent is absent or empty; the readable name alone then marks the
    // device as taken.
    if (hasReadableName) {
        log.warning("Account " + name + " is not Reusable. the account has a app link");
        return false;
    }
    if (extensionInUse_) {
        log.warning("Account " + name + " is not Reusable. Extension is in Use");
        return false;
    }
    return true;
}

bool SIPAccountInformation::usable(qvlogging::Logger& log) const {
    if (extensionInUse_) {
        log.error("Account " + username_.value_or("") + " is not Usable. Extension is in Use");
        return false;
    }
    return true;
}

}  // namespace app
