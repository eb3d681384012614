#pragma once
// Places an outgoing call by call type: a SIP call once the default account
// is registered, a CTI call (desktop: a SIP call to the user's own device
// carrying "ctiForwardNumber", handed over by the SIP event receiver once
// answered; handheld: requested from the REST API), a direct call through
// the system dialler, or the platform rule for "ask" and "default".
// Emergency numbers ("110", "112", exactly) are never placed by this client:
// they go to the system dialler, and never to this program itself.
//
// Threads: makeCall may be called from any thread. SIP requests and every
// alert are handed to the main queue; the registration wait runs on a
// background queue; a desktop CTI request runs its attempts in order on its
// own thread. Failures show alerts and track events; nothing is returned.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/OutgoingCallType.h"
#include "app/Service/SIPServiceLinks.h"
#include "framework/EventTracker/EventTrackerEvent.h"
#include "framework/EventTracker/CodableEvent.h"
#include "pjsipkit/Result.h"
#include "pjsipkit/UUID.h"
#include "pjsipkit/calls/Call.h"
#include "pjsipkit/calls/DialledNumberLimit.h"

namespace app {

// The desktop's "tel:" handler, reached through the program's URL opener.
class SystemDialerLink {
public:
    virtual ~SystemDialerLink() = default;
    // Whether the registered "tel:" handler is this program (which would
    // hand the number straight back).
    virtual bool handlerIsThisProgram() = 0;
    // Opens the URL; false when nothing opened it.
    virtual bool open(const std::string& url) = 0;
};

// What the outgoing calls ask of the service object and the SIP layer.
class OutgoingCallSIPLink {
public:
    using CallPtr = std::shared_ptr<sip::Call>;
    virtual ~OutgoingCallSIPLink() = default;
    // Registers the SIP account when there is none or it has no registration.
    virtual void registerIfNotRegistered() = 0;
    // Blocks (background thread) until the default account reports a
    // registration or `seconds` pass; true when registered.
    virtual bool waitForRegistration(double seconds) = 0;
    // The default account after waiting at most `seconds` for its
    // registration (none: the layer picks its default).
    virtual void ensureDefaultAccountHasRegistration(double seconds) = 0;
    // Places a SIP call with the default account; completes once.
    virtual void initiateCall(const std::string& number, std::optional<sip::UUID> uuid,
                              std::function<void(sip::Result<CallPtr>)> completion) = 0;
    // The user's internal number from the current authentication info.
    virtual std::optional<std::string> internalNumber() = 0;
    // Handheld CTI through the REST API.
    virtual void initiateCTICallToNumber(const std::string& number, bool showMessage) = 0;
};

// Held by a shared pointer: queued work keeps it alive.
class OutgoingCallManager : public std::enable_shared_from_this<OutgoingCallManager> {
public:
    struct Environment {
        std::function<bool()> isDesktop;  // true in the program
        std::shared_ptr<SystemDialerLink> dialer;
        std::shared_ptr<OutgoingCallSIPLink> sip;
        std::shared_ptr<AlertPresenterLink> alerts;
        std::function<bool()> ipTelephonyActive;     // the keychain's telephony switch
        std::function<bool()> accountForRegister;    // handheld: an account configuration exists
        std::function<std::string()> ctiNumber;      // handheld: the stored CTI number
        std::function<std::string()> deviceModelName;
        std::function<int()> macCTIDevice;           // the stored device suffix index (a = 0)
        // A participant's first "external" number, pretty-printed, for a short number.
        std::function<std::optional<std::string>(const std::string& number)> participantExternalNumber;
        // Runs the action unless one ran under the key within the window.
        std::function<void(const std::string& key, double seconds, std::function<void()> action)> throttle;
        std::function<void(std::function<void()>)> mainQueue;
        std::function<void(std::function<void()>)> background;
        std::function<void(double seconds)> sleep;
        std::function<void(framework::EventTrackerEvent, framework::EventTrackerFlag)> track;
        std::function<std::string()> newUUID;
        // The call screens' caller-name cache records a new CTI call (with its target); none: nothing.
        std::function<void(const sip::Call&)> recordCallerName;
        std::shared_ptr<qvlogging::Logger> logger;
        // How long a desktop CTI attempt waits for the SIP layer to start
        // its call; past it the CTI call is given up and logged.
        double ctiCallWait = kCTICallWait;
    };

    static constexpr const char* kThrottleKey = "outgoingCall";
    static constexpr double kThrottleSeconds = 3.0;
    static constexpr double kRegistrationWait = 6.0;
    static constexpr double kCTIRegistrationWait = 3.0;
    static constexpr int kCTIAttempts = 30;
    static constexpr double kCTIRetryPause = 0.2;
    static constexpr double kCTICallWait = 15.0;

    explicit OutgoingCallManager(Environment environment);

    static bool isEmergencyNumber(const std::string& number);
    static std::string cleanedNumber(const std::string& number);
    // Whether a number fits what the program dials (sip::kMaxDialledNumberLength
    // characters once cleaned). Every road to a call asks this first.
    static bool fitsDialLimit(const std::string& number);
    // The refusal of a number that does not fit: one log line (its length,
    // never the number) and the alert that says what to do.
    void refuseTooLongNumber(const std::string& number);

    void makeCall(const std::string& numberExtern, const std::string& numberIntern, OutgoingCallType type);
    std::vector<OutgoingCallType> possibleCallTypes(const std::string& number) const;
    bool isCTIPossible() const;
    // True only when the "tel:" handler took the number.
    bool openSystemDialer(const std::string& number);
    void startSIPCall(const std::string& number);
    void startCallmac(const std::string& handle, const std::string& uuid);
    void cti(int accountSuffixIndex, const std::string& target);

    void showMissingCallModeAlert(const std::string& handle);
    void showCallNotStartedAlert(const std::string& handle, const std::string& error);
    void showNoRegistrationAlert();

private:
    void openEmergencyDialer(const std::string& number);
    // Desktop: the telephony switch; handheld: an account configuration.
    bool sipPossible() const;
    void present(AlertModel alert);
    qvlogging::Logger& log() const { return *env_.logger; }

    Environment env_;
};

}  // namespace app
