#pragma once
// The one entry through which screens ask for a call to a number: from the
// stored call type, the possible types, the running calls and a pending
// keypad forward it either places the request at once or lets the user
// choose in an alert (new call by type, blind transfer, pick-up, cancel),
// carries out the choice and reports the outcome.
//
// Threads: dial may be called from any thread. The options are computed in
// the call list's completion (the SIP worker in the program); alerts and the
// waiting screen go to the main queue; the completion runs once, where the
// item is executed. Placing the call is the outgoing call manager's work,
// whose failures show their own alerts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/Anruf/CallManagerLink.h"
#include "app/Models/Anruf/OutgoingCallManager.h"
#include "app/Models/Anruf/OutgoingCallType.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Util/DialWaitingScreen.h"

namespace app {

// Held by a shared pointer: queued work keeps it alive.
class OutgingCallUIHelper : public std::enable_shared_from_this<OutgingCallUIHelper> {
public:
    using CallPtr = std::shared_ptr<sip::Call>;

    struct CallDialRequestItem {
        enum class Case { outgoingCall, transfer, pickup, error, cancel };
        Case kind = Case::error;
        std::string targetNumber;
        OutgoingCallType type = OutgoingCallType::sip;  // outgoingCall only
        CallPtr call;                                  // transfer only
        std::string title;                             // transfer only

        static CallDialRequestItem outgoingCall(std::string number, OutgoingCallType type);
        static CallDialRequestItem transfer(std::string number, CallPtr call, std::string title);
        static CallDialRequestItem pickup(std::string number);
        static CallDialRequestItem error() { return {}; }
        static CallDialRequestItem cancel() { return {Case::cancel, {}, OutgoingCallType::sip, nullptr, {}}; }
        friend bool operator==(const CallDialRequestItem& a, const CallDialRequestItem& b);
    };

    struct Result {
        enum class Case { initCall, transfer, pickup, canceled, error };
        Case kind = Case::error;
        std::optional<OutgoingCallType> type;  // initCall only
        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Options {
        bool automatic = false;
        std::vector<CallDialRequestItem> items;
        std::string number;
    };

    struct Environment {
        std::function<bool()> isDesktop;  // true in the program
        std::shared_ptr<CallManagerLink> calls;
        std::shared_ptr<OutgoingCallManager> outgoing;
        std::shared_ptr<AlertPresenterLink> alerts;
        std::function<long long()> storedDefaultCallType;  // "defaultCallType", 0 when absent
        std::function<bool()> forwardAttemptInProgress;     // the keypad's pending forward
        std::function<CallPtr()> primaryCall;               // the call-handling model's primary call
        std::shared_ptr<DialWaitingScreen> waitingScreen;   // none: no waiting screen
        std::function<void()> openTelephonySettings;
        std::function<void(std::function<void()>)> mainQueue;
        std::function<std::string()> newUUID;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    explicit OutgingCallUIHelper(Environment environment);

    // `from`: the requesting screen, which presents the waiting screen (none:
    // no waiting screen); a main-thread object that must outlive the request's
    // queued main-queue work, as the window's own controllers do.
    void dial(const std::string& targetNumber, const std::optional<std::string>& internalNumber, bool forceAsk,
              bool targetNumberIsRinging, uikit::ViewController* from, std::function<void(Result)> completion);
    Options outgoingCallOptions(const std::string& targetNumber, const std::optional<std::string>& internalNumber,
                                bool forceAsk, bool targetNumberIsRinging, const std::vector<CallPtr>& existingCalls);
    Result execute(const CallDialRequestItem& item);
    // The options alert: one action per item, in order.
    AlertModel optionsAlert(const std::vector<CallDialRequestItem>& items, const std::string& number,
                            uikit::ViewController* from, std::function<void(Result)> completion);
    // Puts up the waiting screen from `from` on the main queue (none: nothing).
    void showModelIfNeeded(uikit::ViewController* from);

private:
    void showNoCallPossibleAlert();
    qvlogging::Logger& log() const { return *env_.logger; }

    Environment env_;
};

}  // namespace app
