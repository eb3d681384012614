/*
 * Builds the program's call-control objects and wires them together through the callbacks in their
 * `Environment` structures. `make` creates them in order of need: the phone-state mirrorer, the
 * phone-state manager that uses it, the tones, the receiver of SIP events that drives both, and,
 * when the options allow, the helper for outgoing calls. Callbacks to the service and between
 * these objects hold weak pointers and do nothing, or return nothing, once the target is gone.
 * After `make`, `setShared` publishes the control, `connect` attaches the receiver to the SIP
 * layer, and `setChat` may change the chat engine at any time.
 */
#include "app/Service/ProgramCallControl.h"

#include "QVLogging/LoggerProvider.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/BackgroundScheduler.h"
#include "app/Service/ProgramRingSoundPlayer.h"
#include "app/Service/CallControlLinks.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/PersonalTimelineCache.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/ViewModels/CallHandlingViewModel.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/Notifications/SimpleNotificationScheduler.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"

namespace app {

// The chat engine of the moment behind the mirrorer's fixed one: the chat
// service starts after call control, and may restart.
class ProgramCallControl::ChatRelay final : public MessageHandler {
public:
    // A null pointer detaches the engine; `updatePhoneStatus` then drops what it is given.
    void set(std::shared_ptr<MessageHandler> chat) {
        std::lock_guard lock(mutex_);
        chat_ = std::move(chat);
    }
    // The pointer is copied under the lock and called outside it, so the engine stays alive for
    // the call and may itself lead to `set` without blocking on this non-recursive mutex. A status
    // that arrives while there is no engine is not kept for a later one.
    void updatePhoneStatus(dazererkit::PEPPhoneState status, std::optional<framework::Date> validUntil) override {
        std::shared_ptr<MessageHandler> chat;
        {
            std::lock_guard lock(mutex_);
            chat = chat_;
        }
        if (chat) chat->updatePhoneStatus(status, validUntil);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<MessageHandler> chat_;
};

namespace {

std::mutex programCallControlMutex;
// Hands out a plain reference to the slot, so callers must hold `programCallControlMutex` for as
// long as they use it.
std::shared_ptr<ProgramCallControl>& programCallControlSlot() {
    static std::shared_ptr<ProgramCallControl> control;
    return control;
}

}  // namespace

// Null until `setShared` has been given a control, and again after it is given null. The returned
// copy keeps the control alive for the caller even if it is replaced meanwhile.
std::shared_ptr<ProgramCallControl> ProgramCallControl::shared() {
    std::lock_guard lock(programCallControlMutex);
    return programCallControlSlot();
}

// The phone-state manager is published before the control, so whoever finds the new control
// through `shared()` does not find the manager still unset. Passing null clears both.
void ProgramCallControl::setShared(std::shared_ptr<ProgramCallControl> control) {
    // The phone-state manager of the program's call control is the one the
    // own avatar and the other screens read.
    SIPPhoneStateManager::setShared(control ? control->phoneStates_ : nullptr);
    std::lock_guard lock(programCallControlMutex);
    programCallControlSlot() = std::move(control);
}

// The numbers whose phone states the user sees: the internal speed-dial
// numbers and the handles of the timeline contacts (a missing list counts
// as empty). None without a service object.
std::optional<platform::Publisher<SIPPhoneStateManager::NumberSets>> ProgramCallControl::numberSource(
    const std::weak_ptr<QVServiceManager>& service) {
    auto owner = service.lock();
    if (!owner) return std::nullopt;
    auto speedDial = owner->kurzwahlManager().lastCachedKurzwahlPublisher().map(
        [](const std::optional<KurzwahlManager::Keys>& keys) {
            // A fresh set is built for each emission and left alone once handed on, so holders can
            // share it without copying. A missing list still yields an empty set, not a null
            // pointer.
            auto numbers = std::make_shared<std::set<std::string>>();
            if (keys)
                for (const auto& key : *keys)
                    if (key && key->isIntern) numbers->insert(key->number());
            return SIPPhoneStateManager::NumberSet(std::move(numbers));
        });
    auto timelines = owner->timelines().timelineCache().timelineListPublisher().map(
        [](const std::optional<PersonalTimelineCache::TimelineList>& list) {
            auto handles = std::make_shared<std::set<std::string>>();
            if (list)
                for (const auto& timeline : *list)
                    if (timeline && timeline->contact()) handles->merge(timeline->contact()->allCompareHandles());
            return SIPPhoneStateManager::NumberSet(std::move(handles));
        });
    // The two sets are handed on as they are: the latest of each is kept
    // here for the other's next change, and the manager reads these.
    return speedDial.combineLatest(timelines).map(
        [](const std::pair<SIPPhoneStateManager::NumberSet, SIPPhoneStateManager::NumberSet>& both) {
            // The order follows the chain above: `first` holds the speed-dial numbers, `second`
            // the contacts' handles.
            return SIPPhoneStateManager::NumberSets{both.first, both.second};
        });
}

// Several options left empty fall back to the process's own objects, among them the logger, the
// settings, the SIP-layer link, the ring player and the error store. Others, such as `light` and
// `alerts`, are passed on as they are.
std::shared_ptr<ProgramCallControl> ProgramCallControl::make(Options options) {
    std::shared_ptr<ProgramCallControl> control(new ProgramCallControl());
    auto logger = options.logger ? options.logger : qvlogging::LoggerProvider::shared();
    // A raw pointer that the environments and the silence callback below keep, so settings given
    // in the options must outlive the control.
    auto* settings = options.settings ? options.settings : &framework::SharedDefaults::shared();
    auto service = options.service;
    // One link serves the tones, the receiver and the outgoing-call helper, so all three work on
    // the same calls.
    auto calls = makeSharedCallManagerLink();

    control->chat_ = std::make_shared<ChatRelay>();
    // The call screens show the names the receiver stores: one cache, the model's.
    control->nameCache_ = CallHandlingViewModel::shared()->nameCache();

    SIPPhoneStateMirrorer::Environment mirrorerEnv;
    mirrorerEnv.light = options.light;
    mirrorerEnv.chat = control->chat_;
    mirrorerEnv.settings = settings;
    mirrorerEnv.logger = logger;
    auto mirrorer = SIPPhoneStateMirrorer::create(std::move(mirrorerEnv));

    SIPPhoneStateManager::Environment statesEnv;
    statesEnv.subscriptions = options.subscriptions ? options.subscriptions : makeSIPLayerPhoneStateLink();
    statesEnv.mirrorer = mirrorer;
    statesEnv.settings = settings;
    statesEnv.isSIPActive = options.isSIPActive ? options.isSIPActive
                                                : [] { return framework::QZKeychain::shared().ipTelephonyActiveMac(); };
    // Without a number in the options, the service is asked each time, so a changed sign-in is
    // picked up. The answer is empty when the service is gone or has no sign-in data.
    if (options.ownNumber) statesEnv.ownNumber = options.ownNumber;
    else statesEnv.ownNumber = [service]() -> std::optional<std::string> {
        auto owner = service.lock();
        auto auth = owner ? owner->currentAuthInfo() : std::nullopt;
        return auth ? std::optional<std::string>(auth->internalNumber()) : std::nullopt;
    };
    statesEnv.isInternal = [](const std::string& number) {
        return framework::ContactMappingService::shared().isInternal(number);
    };
    statesEnv.loadCallItems = [service] {
        if (auto owner = service.lock()) owner->loadCallItems(true, true, [](auto) {});
    };
    statesEnv.numberSource = numberSource(service);
    // Evaluated at each call, so the manager sees the application's state of that moment.
    statesEnv.inBackground = [] { return platform::AppLifecycle::shared().current() == platform::AppState::background; };
    statesEnv.logger = logger;
    control->phoneStates_ = SIPPhoneStateManager::create(std::move(statesEnv));

    ToneManager::Environment tonesEnv;
    tonesEnv.calls = calls;
    // `toneFolder` matters only when no player is given.
    tonesEnv.player = options.player ? options.player : std::make_shared<ProgramRingSoundPlayer>(options.toneFolder);
    tonesEnv.settings = settings;
    std::weak_ptr<SIPPhoneStateMirrorer> weakMirrorer = mirrorer;
    // Acts only while the mirrored phone state is ringing and the user has the busy light switched
    // on. Both are read when the tones call this, so a setting changed during a call counts.
    tonesEnv.silenceLight = [weakMirrorer, settings] {
        auto target = weakMirrorer.lock();
        if (target && target->phoneState() == SIPPhoneState::ringing && settings->useBusyLight.wrappedValue())
            target->sustainSilentRing();
    };
    tonesEnv.logger = logger;
    control->tones_ = std::make_shared<ToneManager>(std::move(tonesEnv));

    SIPDelegateHandler::Environment receiverEnv;
    receiverEnv.calls = calls;
    receiverEnv.service = makeServiceManagerDelegateLink(
        service, {options.logSendHelper, [](double after) { BackgroundScheduler::shared().performFetch(after); },
                  options.terminate});
    receiverEnv.alerts = options.alerts;
    receiverEnv.settings = settings;
    // The registration's state goes to the store the screens read: without
    // it the connection state kept its start value through every outage.
    receiverEnv.errors = options.errors ? options.errors : &AppErrorStateStore::shared();
    receiverEnv.nameCache = control->nameCache_;
    // Weak, so that the receiver does not keep the tones alive; a ring request after they are gone
    // is ignored.
    std::weak_ptr<ToneManager> weakTones = control->tones_;
    receiverEnv.startRinging = [weakTones](int count, SIPDelegateHandler::StopPublisher stop) {
        if (auto tones = weakTones.lock()) tones->startRinging(count, std::move(stop));
    };
    // Looks the number up in the timeline list cached at that moment. Without a service or a list
    // there is no stop signal, and the result is empty.
    receiverEnv.ringStopSignal = [service](const std::string& number) -> SIPDelegateHandler::StopPublisher {
        auto owner = service.lock();
        auto list = owner ? owner->timelines().timelineCache().timelineList() : std::nullopt;
        return list ? SIPDelegateHandler::ringStopSignal(number, *list) : std::nullopt;
    };
    // The receiver reports back to the phone-state manager through this pointer in two ways: a
    // request to reload the states, and the end of a call.
    std::weak_ptr<SIPPhoneStateManager> weakStates = control->phoneStates_;
    receiverEnv.reloadPhoneStates = [weakStates] {
        if (auto states = weakStates.lock()) states->initiateReload(0.1, std::nullopt);
    };
    receiverEnv.callEnded = [weakStates] {
        if (auto states = weakStates.lock()) states->handleCallEnded();
    };
    // Every SIP call change re-filters the call screens' list.
    receiverEnv.filterCalls = [] { CallHandlingViewModel::shared()->filterCalls(true); };
    receiverEnv.notify = [](const std::string& body, const std::string& title) {
        framework::SimpleNotificationScheduler::sendNotification(body, title);
    };
    receiverEnv.logger = logger;
    control->receiver_ = std::make_shared<SIPDelegateHandler>(std::move(receiverEnv));
    // Needs both the outgoing link and the alerts; without either one the helper stays null, so
    // whoever uses it must test for that.
    if (options.outgoing && options.alerts) control->outgingCallUIHelper_ = makeDialRequests(options, calls, logger);
    return control;
}

// The screens' call requests: desktop rules, the user's stored call type,
// and a keypad forward that applies to the call the call screens show.
std::shared_ptr<OutgingCallUIHelper> ProgramCallControl::makeDialRequests(const Options& options,
                                                                         std::shared_ptr<CallManagerLink> calls,
                                                                         std::shared_ptr<qvlogging::Logger> logger) {
    OutgingCallUIHelper::Environment env;
    env.isDesktop = [] { return true; };
    env.calls = std::move(calls);
    env.outgoing = options.outgoing;
    env.alerts = options.alerts;
    // Copied out of the options because the callback outlives them: `options` refers to the
    // parameter of `make`, which ends with that call.
    auto preferences = options.preferences;
    // Read at each request, so a new choice applies without rebuilding the helper. A missing suite
    // and a missing entry both give 0.
    env.storedDefaultCallType = [preferences]() -> long long {
        auto suite = preferences ? preferences : platform::DefaultsSuite::standard();
        auto stored = suite ? suite->integer("defaultCallType") : std::nullopt;
        return stored.value_or(0);
    };
    // This and the next callback ask the screens' shared models at the time of the request, so a
    // forward concerns the call shown then and not one shown when the helper was built.
    env.forwardAttemptInProgress = [] { return KeyPadViewModel::shared().forwardAttemptInProgress(); };
    env.primaryCall = [] { return CallHandlingViewModel::shared()->primaryCall(); };
    env.waitingScreen = options.waitingScreen;
    env.openTelephonySettings = options.openTelephonySettings;
    // Work is posted and not run in place, so the helper must not count on it being done when this
    // returns.
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    env.newUUID = [] { return sip::UUID::random().toString(); };
    env.logger = std::move(logger);
    return std::make_shared<OutgingCallUIHelper>(std::move(env));
}

// Hands over the receiver that `make` built, so it can be called only on a finished control.
void ProgramCallControl::connect(sip::SIPLayerDelegates& delegates) { SIPDelegateHandler::connect(receiver_, delegates); }

// Can be called again whenever the chat service restarts: the mirrorer keeps the same relay, and
// only the engine behind it changes.
void ProgramCallControl::setChat(std::shared_ptr<MessageHandler> chat) { chat_->set(std::move(chat)); }

// Goes through the phone-state manager because `make` stores no mirrorer on the control itself.
// Nothing else is stopped here: the tones, the receiver and the helper stay as they are.
void ProgramCallControl::stop() { phoneStates_->mirrorer().stop(); }

}  // namespace app
