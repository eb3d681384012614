/*
 * Receives the SIP layer's call, push and runtime events and passes them on to the collaborators
 * of its environment. Arriving and updated calls meet in onCallUpdate, which handles the end
 * reason, the SRTP error mark, the caller's name, do-not-disturb and the work after a call's end.
 * Delayed work holds the handler weakly and does nothing once it is gone, so the handler must be
 * owned by a shared pointer. Several collaborators are optional, but the service is used without a
 * check and must be set.
 */
#include "app/Service/SIPDelegateHandler.h"

#include <algorithm>

#include <chrono>

#include "QVLogging/LoggerProvider.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Contacts/NumberFormatter.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/SIPError.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPUserInformation.h"
#include "platform/AppLifecycle.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

constexpr const char* kVLCallIDHeader = "X-VL-CALLID";

platform::Clock::duration delegateHandlerDelay(double seconds) {
    // The cast is explicit because whole clock ticks may drop a fraction of the seconds; 1.5 s is
    // 1,500,000,000 ticks on a nanosecond clock.
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
}

const char* delegateHandlerBool(bool value) { return value ? "true" : "false"; }

}  // namespace

SIPDelegateHandler::SIPDelegateHandler(Environment environment) : env_(std::move(environment)) {
    // Filled in here so that the methods can log without checking for a logger.
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.now) env_.now = [] { return framework::Date::now(); };
    auto& center = env_.notificationCenter ? *env_.notificationCenter : platform::NotificationCenter::defaultCenter();
    // weak_from_this() is still empty inside a constructor, so this observer captures `this`
    // instead of the weak pointer used by the other callbacks.
    librarySubscription_ = center.addObserver(framework::NumberFormatter::kDidBuildLibrary,
                                              [this](const platform::Notification&) { renameLiveCalls(); });
}

// A call that came while the number normaliser's library was still being
// built was looked up by its number as written, which finds no contact
// stored under the normalised form: its name is asked again.
void SIPDelegateHandler::renameLiveCalls() {
    if (!env_.nameCache || !env_.calls) return;
    std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
    env_.calls->listAllCalls([weak](std::vector<CallPtr> calls) {
        auto self = weak.lock();
        if (!self) return;
        // Ended calls keep the name they have. The filter below runs once after the whole list,
        // not once for each call.
        for (const auto& call : calls)
            if (call && !call->callEnded()) (void)self->env_.nameCache->updateName(*call);
        if (self->env_.filterCalls) self->env_.filterCalls();
    });
}

// Compares the number's handles with those of each timeline's contact; the first timeline that
// shares one supplies its publisher. The order of `timelines` therefore decides when several
// contacts share a number. Without a match there is no stop signal, and didReceive still starts
// the ringing.
SIPDelegateHandler::StopPublisher SIPDelegateHandler::ringStopSignal(
    const std::string& number, const std::vector<std::shared_ptr<PersonalTimeline>>& timelines) {
    const auto handles = framework::ContactMappingService::compareHandles(number);
    for (const auto& timeline : timelines) {
        if (!timeline || !timeline->contact()) continue;
        for (const auto& handle : timeline->contact()->allCompareHandles())
            if (handles.contains(handle)) return timeline->lastOutgingMessagePublisher();
    }
    return std::nullopt;
}

// Puts one handler into four delegate roles. The log file manager is shared by the whole process,
// so its callback holds the handler weakly and does not extend its life.
void SIPDelegateHandler::connect(const std::shared_ptr<SIPDelegateHandler>& handler, sip::SIPLayerDelegates& delegates) {
    delegates.call = handler;
    delegates.accountManager = handler;
    delegates.push = handler;
    delegates.runtime = handler;
    std::weak_ptr<SIPDelegateHandler> weak = handler;
    sip::SIPLogfileManager::shared().setOnMediaError170488Detected([weak] {
        if (auto self = weak.lock()) self->on170488Error();
    });
}

framework::SharedDefaults& SIPDelegateHandler::settings() const {
    return env_.settings ? *env_.settings : framework::SharedDefaults::shared();
}

// --- calls ---------------------------------------------------------------------

bool SIPDelegateHandler::callManagerDidReceive(sip::SIPCallManager&, const CallPtr& call, const sip::CallAccount&) {
    return didReceive(call);
}

void SIPDelegateHandler::callManagerDidUpdate(sip::SIPCallManager&, const CallPtr& call) { didUpdate(call); }

// Starts the ringing where the environment provides it, then takes the same path as an update.
// Each way through returns true: an incoming call without the call id header is logged and tracked
// as critical, but not refused.
bool SIPDelegateHandler::didReceive(const CallPtr& call) {
    log().infoLC("uuid: " + call->uuid().toString());
    // The desktop build: nothing else rings for the program.
    if (env_.startRinging) {
        StopPublisher stop = env_.ringStopSignal ? env_.ringStopSignal(call->number()) : std::nullopt;
        env_.startRinging(-1, std::move(stop));
    }
    onCallUpdate(call);
    if (settings().autoAnswer.wrappedValue()) {
        // Whether the desktop answers by itself is not settled: the setting
        // only reserves the moment, 1.5 s after the arrival; the call is left alone.
        platform::MainQueue::asyncAfter(delegateHandlerDelay(kAutoAnswerDelay), [call] { (void)call; });
    }
    if (call->incoming()) {
        const auto headers = call->additionalHeaders();
        if (headers && !headers->empty() && headers->contains(kVLCallIDHeader)) return true;
        log().error("Incoming sip call Without vl call id");
        framework::EventTracker::trackEvent(framework::EventTracker::Event::incomingSIPCallErrorMissingVLCallID,
                                            framework::EventTracker::sipMetaData(), framework::EventTracker::Flag::critical);
    }
    return true;
}

void SIPDelegateHandler::didUpdate(const CallPtr& call) {
    if (call->callEnded()) log().infoLC("SIP Ended Call " + call->uuid().toString());
    log().verbose(std::string("accepted: ") + delegateHandlerBool(call->accepted()) +
                  " connectDuration: " + std::to_string(call->connectDuration()));
    // A call that is to be forwarded must first be connected, so an update with a connect duration
    // of 0 starts nothing and a later one does. Once the call reports itself as transferred,
    // further updates start no second transfer.
    if (auto number = ctiForwardNumber(*call); number && call->connectDuration() > 0 && !call->wasTransfered()) {
        log().info("doTransfer");
        std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
        // The number is copied into the callback because the optional lives only as long as this
        // if statement, while the result may come later.
        env_.calls->transfer(call, *number, [weak, call, number = *number](sip::Result<void> result) {
            if (auto self = weak.lock()) self->executeCTITransfer(result, call, number);
        });
    }
    log().info("Did Update Call Call");
    onCallUpdate(call);
}

void SIPDelegateHandler::onCallUpdate(const CallPtr& call) {
    const bool incoming = call->incoming();
    const auto reason = sip::SIPUserInformation::callEndReason(static_cast<std::uint32_t>(call->status()), incoming);
    // A transferred call gets no end reason, since its end here is the expected outcome of the
    // transfer. The text is settled now and shown after the delay.
    if (reason && !call->wasTransfered()) {
        std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
        platform::MainQueue::asyncAfter(delegateHandlerDelay(kEndReasonDelay), [weak, call, text = *reason] {
            if (auto self = weak.lock()) self->showCallEndReason(call, text);
        });
    }
    if (incoming) {
        // Storing the flag locks, reads and syncs the settings file, on the
        // SIP worker ahead of the 180: only a set flag is cleared.
        if (settings().srtpErrorMode.wrappedValue()) settings().srtpErrorMode.setWrappedValue(false);
        if (env_.errors) env_.errors->currentGlobalState();
    }
    if (env_.nameCache) (void)env_.nameCache->updateName(*call);
    // Only incoming calls are ended; a call the user places goes through while do-not-disturb is
    // on.
    if (settings().dndMode.wrappedValue() && incoming) {
        log().warning("Call is Incoming. But DND Active. Will End call.");
        // The callback captures the logger instead of the handler, so the outcome can be logged
        // without the handler.
        env_.calls->hangup(call, std::nullopt, [logger = env_.logger](bool ok) {
            logger->warning(std::string("Did Hangup Call because DND Mode is Active. with success : ") + delegateHandlerBool(ok));
        });
    }
    if (env_.filterCalls) env_.filterCalls();
    // firstEndOf stands last because it records the UUID as it answers. Asked about a call that is
    // still running, it would use up the one report before the call had ended.
    if (call->callEnded() && env_.callEnded && firstEndOf(call->uuid().toString())) env_.callEnded();
    if (call->callEnded()) {
        std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
        // The application state is read on the main queue when this block runs, not when the
        // update arrives. An active application fetches nothing here.
        platform::MainQueue::async([weak] {
            auto self = weak.lock();
            if (!self || platform::AppLifecycle::shared().current() == platform::AppState::active) return;
            self->log().info("performFetch: Will try to load data for Notification. in 5.0 seconds");
            self->env_.service->performFetch(kFetchDelay);
        });
    }
}

// Tells whether this call's end is reported for the first time. Search and insertion happen under
// one lock, so two threads reporting the same call cannot both get true. The list holds the last
// 32 ended calls: the 33rd pushes out the first, and a repeat of that one would count as new
// again.
bool SIPDelegateHandler::firstEndOf(const std::string& uuid) {
    constexpr std::size_t kRemembered = 32;
    std::lock_guard lock(endedMutex_);
    if (std::find(endedCalls_.begin(), endedCalls_.end(), uuid) != endedCalls_.end()) return false;
    endedCalls_.push_back(uuid);
    if (endedCalls_.size() > kRemembered) endedCalls_.pop_front();
    return true;
}

// The tracked code is the call's status at the time of showing, while the text was chosen when the
// update came. Each alert gets a random identifier of its own, even when two calls end for the
// same reason.
void SIPDelegateHandler::showCallEndReason(const CallPtr& call, const std::string& reason) {
    framework::EventTracker::trackEvent(
        framework::EventTracker::Event::nonNormalCallCleaning,
        {{"code", std::to_string(call->status())}, {"incoming", delegateHandlerBool(call->incoming())}},
        framework::EventTracker::Flag::default_);
    AlertModel alert{reason, "", {AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr}}};
    if (env_.alerts) env_.alerts->present(std::move(alert), sip::UUID::random().toString(), true);
}

// Only logs the transfer's result; the call's state after the delay decides. A call that has ended
// by then counts as transferred, even if the result was an error. One that still runs brings up
// the alert and is hung up, so it does not stay open after a failed forward.
void SIPDelegateHandler::executeCTITransfer(const sip::Result<void>& result, const CallPtr& call, const std::string& number) {
    if (!result)
        log().errorLC("Could not Transfer for CTI: " + result.error().description());
    else
        log().infoLC("Successfully Transfered CTI.");
    std::weak_ptr<SIPDelegateHandler> weak = weak_from_this();
    platform::MainQueue::asyncAfter(delegateHandlerDelay(kCTICheckDelay), [weak, call, number] {
        auto self = weak.lock();
        if (!self) return;
        if (call->callEnded()) {
            self->log().info("transfered to " + number);
            return;
        }
        self->log().error("Error in Transfering to " + number);
        self->showCTITransferFailedAlert(number);
        self->env_.calls->hangup(call, std::nullopt, [](bool) {});
    });
}

void SIPDelegateHandler::showCTITransferFailedAlert(const std::string& number) {
    AlertModel alert{"CTI Call Fehlgeschlagen", "Ruf auf " + number + " Fehlgeschlagen",
                     {AlertAction{framework::L10n::ok(), AlertAction::Style::defaultStyle, nullptr}}};
    if (env_.alerts) env_.alerts->present(std::move(alert), sip::UUID::random().toString(), true);
}

void SIPDelegateHandler::callManagerReceiveCallDump(sip::SIPCallManager&, const std::string& dump, const CallPtr&) {
    receiveCallDump(dump);
}

void SIPDelegateHandler::receiveCallDump(const std::string& dump) {
    env_.service->sendDump(dump);
    log().infoLC(dump);
}

// Warns the user and sets the SRTP error mark, which stays until the next update of an incoming
// call clears it in onCallUpdate. The mark is stored before currentGlobalState() is called; the
// other way round, that call would run while the old value was still stored.
void SIPDelegateHandler::on170488Error() {
    log().severe("Detected 170488 Error. This might be an SRTP Missconfiguration");
    log().error("found call for 170488");
    if (env_.notify) env_.notify(framework::L10n::onError170488(), framework::L10n::error());
    settings().srtpErrorMode.setWrappedValue(true);
    if (env_.errors) env_.errors->currentGlobalState();
}

// --- push, runtime, audio session ---------------------------------------------

void SIPDelegateHandler::pushManagerDidUpdateVoIPToken(sip::SIPPushManager&, const std::string& token) {
    // An empty token means there is none: the settings and the service both get no value instead
    // of an empty text, which replaces a token stored earlier.
    std::optional<std::string> value;
    if (!token.empty()) value = token;
    settings().voipPushToken.setWrappedValue(value);
    env_.service->updateVoipPushToken(value);
}

bool SIPDelegateHandler::pushManagerShouldHandlePush(sip::SIPPushManager&, const platform::PushPayload&, const std::string&) {
    return shouldHandlePush();
}

// A push is logged as unexpected and still accepted; neither its payload nor its identifier plays
// a part in the answer.
bool SIPDelegateHandler::shouldHandlePush() {
    log().severe("we do not expect push messages in Catalyst.");
    return true;
}

void SIPDelegateHandler::runtimeManagerStartBackgroundTask(sip::SIPRuntimeManager&, const std::string& identifier) {
    env_.service->startBackgroundTask(identifier);
}

void SIPDelegateHandler::runtimeManagerStopBackgroundTask(sip::SIPRuntimeManager&, const std::string& identifier) {
    env_.service->endBackgroundTask(identifier);
}

// Changes of the audio session need no action from this handler, so the body is empty.
void SIPDelegateHandler::audioSessionManager(sip::AudioSessionManager&, bool) {}

}  // namespace app
