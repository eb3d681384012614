#pragma once
// The application's call provider: reports calls to the system call
// service and carries out the call actions the service hands it (start,
// answer, end, hold, mute, DTMF, group) on the SIP layer, with the audio
// session the service activates. Around that it supervises the calls: the
// external-call flag of the SIP layer, a start time-out per call (40 s
// incoming, 60 s outgoing), an automatic check every 2.5 s that ends system
// calls whose SIP call is gone or ended, and an end report throttled to
// once per call in 10 s. A provider-initiated call waits for the audio
// session and the registration (6 s), is created with up to 30 retries
// 0.3 s apart and watched for 20 s until it rings or connects; each failure
// publishes an error text on the call-screen model.
//
// The desktop program creates no provider (calls ring and are answered in
// the call window); on the desktop the system call service is the
// in-process stand-in CXCallSystem.
//
// Threads: delegate callbacks, timers, dates and the maps live on the main
// queue (platform::MainQueue, whose clock tests drive). SIP work goes
// through the link; its completions may come on the SIP worker, and the
// manager moves back to the main queue before touching its state.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/CallProviderDelegate/CallKit.h"
#include "app/CallProviderDelegate/CallKitAction.h"
#include "app/CallProviderDelegate/CallProviderEventLogger.h"
#include "app/CallProviderDelegate/CallProviderSIPLink.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/EventTracker/CodableEvent.h"
#include "framework/EventTracker/EventTrackerEvent.h"
#include "platform/Clock.h"

namespace framework {
class SharedDefaults;
}
namespace sip {
class AudioSessionPort;
class SIPError;
}

namespace app {

class CallProviderError;

class CallKitManager final : public CXProviderDelegate,
                             public CXCallObserverDelegate,
                             public std::enable_shared_from_this<CallKitManager> {
public:
    using CallPtr = CallProviderSIPLink::CallPtr;
    using Throttle = std::function<void(std::vector<std::string> keys, double seconds, std::function<void()> action)>;

    struct Environment {
        // Required: the system call service. The rest may be left unset: the
        // SIP layer's shared managers, the shared call-screen model, the
        // desktop, provisioning's "mAudioH", no event reports, hooks that do
        // nothing, the global pool, the shared throttler, the process logger.
        std::shared_ptr<CXCallSystem> system;           // the system call service
        std::shared_ptr<CallProviderSIPLink> sip;
        std::shared_ptr<sip::AudioSessionPort> audioSession;  // the platform audio session
        std::shared_ptr<CallHandlingViewModel> callHandlingViewModel;
        std::shared_ptr<CallProviderEventLogger> eventLogger;
        std::function<bool()> isDesktop;                // the desktop build
        std::function<bool()> manualAudioHandling;      // provisioning's "mAudioH"
        std::function<void(const sip::UUID&)> removeIncomingCallNotification;
        std::function<void()> handleCallEnded;          // the phone-state manager's
        std::function<void(framework::EventTrackerEvent, framework::EventMetadata, framework::EventTrackerFlag)> track;
        std::function<void(std::function<void()>)> background;
        Throttle throttle;                              // runs at the start of a window only
        CXProviderConfiguration configuration;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    static constexpr double kIncomingStartTimeout = 40;
    static constexpr double kOutgoingStartTimeout = 60;
    static constexpr double kAutomaticCheckInterval = 2.5;
    static constexpr double kReportThrottle = 10;
    static constexpr double kLookupRetryWindow = 5;
    static constexpr double kLookupRetryPause = 0.2;
    static constexpr double kAudioPollStep = 0.05;
    static constexpr double kDesktopAudioWait = 0.3;
    static constexpr double kAudioWait = 5;
    static constexpr double kRegistrationWait = 6;
    static constexpr int kCreationRetries = 30;
    static constexpr double kCreationRetryPause = 0.3;
    static constexpr double kStartWatchDeadline = 20;
    static constexpr double kStartWatchStep = 0.1;
    static constexpr double kOutgoingCheckWindow = 15;
    static constexpr double kIncomingCheckWindow = 5;

    // Sets the delegates of the system service as its last step.
    static std::shared_ptr<CallKitManager> create(Environment environment);
    // Two calls per group, four groups, phone-number and generic handles,
    // the tone's file and the recents setting; the icon when given.
    static CXProviderConfiguration makeProviderConfiguration(std::optional<std::vector<std::uint8_t>> templatePNG,
                                                             const framework::SharedDefaults& settings);

    // CXProviderDelegate (main queue).
    void providerDidReset() override;
    void providerDidBegin() override;
    void providerPerform(const std::shared_ptr<CXAction>& action) override;
    void providerTimedOutPerforming(const CXAction& action) override;
    void providerDidActivateAudioSession() override;
    void providerDidDeactivateAudioSession() override;
    // CXCallObserverDelegate (main queue): logs only.
    void callObserverCallChanged(const CXCall& call) override;

    void perfomStartCallAction(std::shared_ptr<StartCallAction> action);
    void performAnswerCallAction(std::shared_ptr<AnswerCallAction> action);
    void performCallEndAction(std::shared_ptr<EndCallAction> action);
    void performSetHeldAction(std::shared_ptr<SetHeldCallAction> action);
    void performMuteAction(std::shared_ptr<SetMutedCallAction> action);
    void performGroupAction(std::shared_ptr<SetGroupCallAction> action);
    void performDTMFAction(std::shared_ptr<PlayDTMFCallAction> action);

    // Audio session. The completion runs once, on the main queue.
    void waitForAudioSession(std::function<void(bool active)> completion);
    bool enableAudioSession();
    void setupAudioSession();

    // Supervision (main queue unless said otherwise).
    void setExternalCallOnSIPLib(bool force);
    void startTimeout(const sip::UUID& uuid, bool incoming);
    void setAutomaticCallCheckTimer();
    void automaticCallCheck(bool allowCancelTimerOnMissingCall);
    void reportCallEnded(const sip::UUID& uuid, CXCallEndedReason reason);

    // The provider-initiated call road (main queue).
    void initiateCall(const std::string& number, const sip::UUID& uuid, int retries, int original,
                      std::function<void(sip::Result<CallPtr>)> completion);
    void reportCallStartAction(const sip::UUID& callUUID, CallPtr call, platform::Clock::time_point maxTimeout,
                               const std::string& number);

    bool audioActive() const { return audioActive_; }
    const std::shared_ptr<TransactionHandler>& transactionHandler() const { return transactionHandler_; }
    bool automaticCheckArmed() const { return checkCallTimer_ != nullptr; }
    const std::shared_ptr<CXProvider>& provider() const { return provider_; }
    const std::shared_ptr<CXCallController>& callController() const { return callController_; }

private:
    explicit CallKitManager(Environment environment);
    qvlogging::Logger& log() const { return *env_.logger; }
    platform::Clock::time_point now() const;
    void track(framework::EventTrackerEvent event, framework::EventTrackerFlag flag,
               framework::EventMetadata metadata = {}) const;
    void after(double seconds, std::function<void(CallKitManager&)> work);
    void onMain(std::function<void(CallKitManager&)> work);
    void inBackground(std::function<void(CallKitManager&)> work);
    // The SIP call of a UUID, retrying every 0.2 s while its start action is under 5 s old.
    void findCall(const sip::UUID& uuid, std::function<void(CallKitManager&, CallPtr)> completion);
    void publishError(const CallProviderError& error);
    void startTimeoutFired(const sip::UUID& uuid);
    void runCallCheck(bool allowCancelTimerOnMissingCall, std::vector<CallPtr> sipCalls);
    void waitForRegistration(std::shared_ptr<StartCallAction> action);
    void createCall(std::shared_ptr<StartCallAction> action);
    void callCreated(std::shared_ptr<StartCallAction> action, CallPtr call);
    void callNotCreated(std::shared_ptr<StartCallAction> action, const sip::SIPError& error);
    void pollAudio(platform::Clock::time_point limit, std::function<void(bool)> completion);

    Environment env_;
    std::map<sip::UUID, std::shared_ptr<bool>> callTimeoutTimer_;  // never removed; the flag: still armed
    std::shared_ptr<CallHandlingViewModel> callHandlingViewModel_;
    std::shared_ptr<CallProviderEventLogger> eventLogger_;
    std::map<sip::UUID, platform::Clock::time_point> callReportDates_;
    std::shared_ptr<bool> checkCallTimer_;  // the flag: cancelled
    bool audioActive_ = false;
    std::shared_ptr<CXProvider> provider_;
    std::shared_ptr<CXCallController> callController_;
    std::shared_ptr<TransactionHandler> transactionHandler_;
};

}  // namespace app
