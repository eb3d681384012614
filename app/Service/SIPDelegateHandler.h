#pragma once
// The application's one receiver of every SIP-layer event: incoming calls
// (ring, name, call-id check, do-not-disturb), call changes (CTI hand-over,
// end-reason alerts, fetch after an end), call dumps, the media error
// 170488, registration results (error state, silent 401 retries, the
// registration-failure alert), pushes, background tasks and audio-session
// interruptions.
//
// Threads: the SIP layer calls it on its worker thread. It presents nothing
// there: alerts, retries and delayed work go to the main queue (and its
// clock). The 401 counter is touched on the calling thread only, which is
// the SIP worker in the program.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Models/Anruf/CallManagerLink.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/Service/QVServiceManager/RegisterAccountReason.h"
#include "app/Service/SIPServiceLinks.h"
#include "framework/Keychain/AccountSuffix.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLayer.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/accounts/SIPAccountManagerDelegate.h"
#include "pjsipkit/calls/SIPCallManagerDelegate.h"
#include "pjsipkit/media/AudioSessionManager.h"
#include "pjsipkit/push/SIPPushManagerDelegate.h"
#include "platform/Cancellable.h"
#include "platform/NotificationCenter.h"
#include "platform/Publisher.h"

namespace app {

// What the receiver asks of the service object, the background bookkeeping
// and the log sender. The program forwards to QVServiceManager and its
// helpers; unit tests record.
class SIPDelegateServiceLink {
public:
    virtual ~SIPDelegateServiceLink() = default;
    virtual void registerSIPAccount(RegisterAccountReason reason) = 0;
    // The completion runs once in every case, also when nothing was sent.
    virtual void updateReadableName(std::function<void()> completion) = 0;
    virtual void logCurrentAccounts() = 0;
    // The user name of the account configuration to register, if any.
    virtual std::optional<std::string> accountForRegisterUserName() = 0;
    virtual void requestSIPDataInBackground(framework::AccountSuffix suffix) = 0;
    virtual void removeMobileSipProvisioning(bool justLocal, std::function<void(std::optional<std::string> error)> completion) = 0;
    // Sets the last register-try date to the distant past.
    virtual void clearLastSIPRegisterTryDate() = 0;
    virtual void performFetch(double afterSeconds) = 0;
    virtual void sendDump(const std::string& dump) = 0;
    virtual void updateVoipPushToken(const std::optional<std::string>& token) = 0;
    virtual void startBackgroundTask(const std::string& identifier) = 0;
    virtual void endBackgroundTask(const std::string& identifier) = 0;
    // The program's normal termination (light off, chat logged off, stores closed).
    virtual void terminateApplication() = 0;
};

class SIPDelegateHandler : public sip::SIPCallManagerDelegate,
                           public sip::SIPAccountManagerDelegate,
                           public sip::SIPPushManagerDelegate,
                           public sip::SIPRuntimeManagerDelegate,
                           public sip::SIPAudioSessionManagerDelegate,
                           public std::enable_shared_from_this<SIPDelegateHandler> {
public:
    using CallPtr = std::shared_ptr<sip::Call>;
    using StopPublisher = std::optional<platform::Publisher<framework::Date>>;

    struct Environment {
        std::shared_ptr<CallManagerLink> calls;
        std::shared_ptr<SIPDelegateServiceLink> service;
        std::shared_ptr<AlertPresenterLink> alerts;
        framework::SharedDefaults* settings = nullptr;  // none: SharedDefaults::shared()
        AppErrorStateStore* errors = nullptr;
        // The call-handling model's name cache.
        std::shared_ptr<CallProviderNameCache> nameCache;
        // The ring tone: count -1 rings until no call needs ringing.
        std::function<void(int count, StopPublisher stopPublisher)> startRinging;
        // The date of the last chat message sent to the caller's timeline, if one matches.
        std::function<StopPublisher(const std::string& number)> ringStopSignal;
        // The call-handling model re-filters the SIP call list (force true).
        std::function<void()> filterCalls;
        // The phone-state manager's reload, 0.1 s later, of the last numbers.
        std::function<void()> reloadPhoneStates;
        // Once for each call that ended: the phone-state manager's reload of
        // the call history, also where no presence note tells of the end.
        std::function<void()> callEnded;
        // An immediate local notification.
        std::function<void(const std::string& body, const std::string& title)> notify;
        std::function<framework::Date()> now;
        std::shared_ptr<qvlogging::Logger> logger;
        // Where the number normaliser tells that its library is built;
        // none: the default centre.
        platform::NotificationCenter* notificationCenter = nullptr;
    };

    static constexpr std::uint16_t kMissingCredentialsErrorCounterMaxValue = 2;
    static constexpr double kMissingCredentialsRetryInterval = 3.0;
    static constexpr double kEndReasonDelay = 1.5;
    static constexpr double kAutoAnswerDelay = 1.5;
    static constexpr double kCTICheckDelay = 1.0;
    static constexpr double kFetchDelay = 5.0;
    static constexpr int kInvalidRealmError = 171101;
    static constexpr const char* kRegistrationFailedTag = "sipRegistrationFailed";
    static constexpr const char* kAccountLogThrottleKey = "acccountMangager(_:didUpdateRegistrationFor:)";

    explicit SIPDelegateHandler(Environment environment);

    // The stop signal of a caller's ring: the last-sent-message date of the
    // first timeline (in list order) whose contact shares a compare handle
    // with the number; none without such a timeline.
    static StopPublisher ringStopSignal(const std::string& number,
                                        const std::vector<std::shared_ptr<PersonalTimeline>>& timelines);

    // The start-up step: the receiver becomes the layer's call, account,
    // push and runtime delegate (no transport delegate), and the SIP log
    // router's media-error callback reaches on170488Error().
    static void connect(const std::shared_ptr<SIPDelegateHandler>& handler, sip::SIPLayerDelegates& delegates);

    // SIPCallManagerDelegate.
    bool callManagerDidReceive(sip::SIPCallManager& manager, const CallPtr& call, const sip::CallAccount& account) override;
    void callManagerDidUpdate(sip::SIPCallManager& manager, const CallPtr& call) override;
    void callManagerReceiveCallDump(sip::SIPCallManager& manager, const std::string& dump, const CallPtr& call) override;
    // The same without a manager (the layer's manager is not needed here).
    bool didReceive(const CallPtr& call);
    void didUpdate(const CallPtr& call);
    void onCallUpdate(const CallPtr& call);
    void receiveCallDump(const std::string& dump);
    void on170488Error();
    void executeCTITransfer(const sip::Result<void>& result, const CallPtr& call, const std::string& number);

    // SIPAccountManagerDelegate.
    void acccountMangagerDidUpdateRegistration(sip::SIPAccountManager& manager,
                                               const std::shared_ptr<sip::Account>& account) override;
    void acccountMangagerRegistrationInProgress(sip::SIPAccountManager& manager,
                                                const std::shared_ptr<sip::Account>& account) override;
    // A registration result by its values.
    void didUpdateRegistration(int status, bool hasRegistration, int lastErrorStatus);
    void showRegistrationFailedAlert(int lastErrorStatus);

    // SIPPushManagerDelegate: no push reaches the desktop; both only log or store.
    void pushManagerDidUpdateVoIPToken(sip::SIPPushManager& manager, const std::string& token) override;
    bool pushManagerShouldHandlePush(sip::SIPPushManager& manager, const platform::PushPayload& payload,
                                     const std::string& type) override;
    bool shouldHandlePush();

    // SIPRuntimeManagerDelegate.
    void runtimeManagerStartBackgroundTask(sip::SIPRuntimeManager& manager, const std::string& identifier) override;
    void runtimeManagerStopBackgroundTask(sip::SIPRuntimeManager& manager, const std::string& identifier) override;

    // SIPAudioSessionManagerDelegate: nothing to do.
    void audioSessionManager(sip::AudioSessionManager& manager, bool didChangeInterruption) override;

    std::uint16_t missingCredentialsErrorCounter() const { return missingCredentialsErrorCounter_; }

private:
    void showCallEndReason(const CallPtr& call, const std::string& reason);
    // True the first time `uuid` ends.
    bool firstEndOf(const std::string& uuid);
    void showCTITransferFailedAlert(const std::string& number);
    void setSIPState(AppErrorState state);
    framework::SharedDefaults& settings() const;
    qvlogging::Logger& log() const { return *env_.logger; }

    // Asks the live calls' names again.
    void renameLiveCalls();

    Environment env_;
    std::uint16_t missingCredentialsErrorCounter_ = 0;
    // The last calls reported ended; a call reports its end more than once.
    std::mutex endedMutex_;
    std::deque<std::string> endedCalls_;
    // Last: it ends before what its observer uses.
    platform::Cancellable librarySubscription_;
};

}  // namespace app
