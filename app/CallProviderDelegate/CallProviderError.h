#pragma once
// The error of the call provider's start-call road, and the end reason the
// provider is told when a SIP call has ended. Both belong to the call
// provider, which the desktop program does not create.

#include <string>
#include <variant>

#include "QVLogging/Logger.h"
#include "app/CallProviderDelegate/CXCallEndedReason.h"
#include "pjsipkit/SIPError.h"
#include "pjsipkit/calls/Call.h"

namespace app {

class CallProviderError {
public:
    enum class Case { sip, underlying, couldNotActivateAudio, timeout };

    static CallProviderError sip(sip::SIPError error) { return CallProviderError(Case::sip, std::move(error)); }
    static CallProviderError underlying(sip::AnyError error) {
        return CallProviderError(Case::underlying, std::move(error));
    }
    static CallProviderError couldNotActivateAudio() { return CallProviderError(Case::couldNotActivateAudio, {}); }
    static CallProviderError timeout() { return CallProviderError(Case::timeout, {}); }

    Case kind() const { return case_; }
    // The only text the error offers (shown and logged).
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }

private:
    CallProviderError(Case c, std::variant<std::monostate, sip::SIPError, sip::AnyError> payload)
        : case_(c), payload_(std::move(payload)) {}
    Case case_;
    std::variant<std::monostate, sip::SIPError, sip::AnyError> payload_;
};

// The reason for the provider of a call whose SIP side has ended: transferred
// calls ended remotely, calls completed elsewhere were answered elsewhere,
// otherwise by the SIP status code. Logs the status code at warning level.
CXCallEndedReason callKitEndReason(const sip::Call& call, qvlogging::Logger& log);

}  // namespace app
