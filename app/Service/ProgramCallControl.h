#pragma once
// The program's call control as the launch creates it: the SIP event
// receiver (the layer's call, account, push, runtime and audio-session
// delegate), the ring tone on the SIP engine's ring device, the caller-name
// cache, the phone-state manager with its mirrorer (light and chat
// presence), and the screens' dial requests (on the shared call-handling
// model's primary call and the keypad's pending forward), wired to the
// service object, the shared SIP managers, the settings and the main queue. One per process, made before the SIP layer
// starts and kept to its end.
//
// Threads: made on any thread; the parts keep their own thread rules.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/Models/Anruf/CallProviderNameCache.h"
#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Models/Anruf/SIPPhoneStateMirrorer.h"
#include "app/Service/SIPDelegateHandler.h"
#include "app/Service/MessageHandler.h"
#include "app/Service/ToneManager.h"
#include "app/Util/OutgingCallUIHelper.h"
#include "platform/DefaultsSuite.h"

namespace app {

class QVServiceManager;
class LogSendHelper;

class ProgramCallControl {
public:
    struct Options {
        std::weak_ptr<QVServiceManager> service;
        std::shared_ptr<AlertPresenterLink> alerts;     // none: the program's alert manager
        std::shared_ptr<LogSendHelper> logSendHelper;   // none: call dumps are only logged
        std::function<void()> terminate;                // the program's normal termination
        std::optional<std::filesystem::path> toneFolder;  // none: the program's resource folder
        std::shared_ptr<RingSoundPlayer> player;          // none: the engine's player on toneFolder
        SIPPhoneStateMirrorer::Light light;             // none: the USB presence light
        framework::SharedDefaults* settings = nullptr;  // none: SharedDefaults::shared()
        AppErrorStateStore* errors = nullptr;           // none: AppErrorStateStore::shared()
        std::function<bool()> isSIPActive;              // none: the keychain's telephony switch
        std::shared_ptr<PhoneStateSubscriptionLink> subscriptions;  // none: the SIP layer's managers
        // The user's internal number; none: the service object's authentication info.
        std::function<std::optional<std::string>()> ownNumber;
        // The program's outgoing calls; none: no dial requests (needs `alerts`).
        std::shared_ptr<OutgoingCallManager> outgoing;
        // The dial requests' waiting screen (watching `outgoing`); none: no waiting screen.
        std::shared_ptr<DialWaitingScreen> waitingScreen;
        std::function<void()> openTelephonySettings;  // none: the settings button does nothing
        // Where "defaultCallType" is stored; none: the standard suite.
        std::shared_ptr<platform::DefaultsSuite> preferences;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    static std::shared_ptr<ProgramCallControl> make(Options options);
    // The process's call control once the launch made it; none before.
    static std::shared_ptr<ProgramCallControl> shared();
    static void setShared(std::shared_ptr<ProgramCallControl> control);

    // The receiver becomes the layer's delegates; the media error 170488 reaches it.
    void connect(sip::SIPLayerDelegates& delegates);
    // The chat engine that publishes the on-the-phone state (the chat
    // service hands it over once it runs, e.g. a ChatEnginePhoneStatus over
    // its engine; none: nothing is published).
    void setChat(std::shared_ptr<MessageHandler> chat);
    // At termination: the presence light goes off.
    void stop();

    const std::shared_ptr<SIPDelegateHandler>& receiver() const { return receiver_; }
    const std::shared_ptr<ToneManager>& tones() const { return tones_; }
    const std::shared_ptr<SIPPhoneStateManager>& phoneStates() const { return phoneStates_; }
    const std::shared_ptr<CallProviderNameCache>& nameCache() const { return nameCache_; }
    // The one entry of the screens' call requests; none without `outgoing`.
    const std::shared_ptr<OutgingCallUIHelper>& outgingCallUIHelper() const { return outgingCallUIHelper_; }

private:
    class ChatRelay;
    ProgramCallControl() = default;
    static std::optional<platform::Publisher<SIPPhoneStateManager::NumberSets>> numberSource(
        const std::weak_ptr<QVServiceManager>& service);
    static std::shared_ptr<OutgingCallUIHelper> makeDialRequests(const Options& options,
                                                                 std::shared_ptr<CallManagerLink> calls,
                                                                 std::shared_ptr<qvlogging::Logger> logger);

    std::shared_ptr<ChatRelay> chat_;
    std::shared_ptr<CallProviderNameCache> nameCache_;
    std::shared_ptr<ToneManager> tones_;
    std::shared_ptr<SIPPhoneStateManager> phoneStates_;
    std::shared_ptr<SIPDelegateHandler> receiver_;
    std::shared_ptr<OutgingCallUIHelper> outgingCallUIHelper_;
};

}  // namespace app
