/*
 * Keeps what a call screen needs: the visible calls, the primary one among them, whether the call
 * view should appear, and one display record. A refresh goes through filterCalls, which fetches
 * the list, then replaceCalls, which picks the primary call and the presentation state, and then
 * updateState, which rebuilds the record and later adds facts from the SIP side. Choosing a
 * primary call asks for a refresh itself, and only the throttle in filterCalls keeps that from
 * starting another fetch. mutex_ guards the list, the primary call, the filter time and the ids
 * already shown; the display record and the timer are handled on the main queue.
 */
#include "app/ViewModels/CallHandlingViewModel.h"

#include <QLocale>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/CallOperations.h"
#include "app/Models/Anruf/CallProviderNameCache.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPDispatch.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "pjsipkit/SIPUserAgent.h"
#include "pjsipkit/media/AudioSessionManager.h"
#include "platform/MainQueue.h"
#include "platform/RepeatingTimer.h"

namespace app {

namespace {
// The call list is fetched from the layer at most this often unless forced.
constexpr std::chrono::seconds kCallListThrottle{5};
// The change rule of the call list logs under the list's name.
qvlogging::LogSource callListChangeSource(int line) { return {"calls", "CallHandlingViewModel", line}; }
qvlogging::LogSource modelSource(const char* function, int line) { return {function, "CallHandlingViewModel", line}; }

// The raw value is a fraction of a second in a double, which does not convert to the clock's
// duration implicitly, hence the cast; 0.5 becomes 500 milliseconds.
platform::Clock::duration timerInterval(CallHandlingViewModel::TimerMode mode) {
    return std::chrono::duration_cast<platform::Clock::duration>(
        std::chrono::duration<double>(CallHandlingViewModel::rawValue(mode)));
}

// On the SIP worker: the route's speaker type, and whether the engine's
// output device in use is a Bluetooth one.
void readEngineAudioFacts(std::function<void(CallHandlingViewModel::AudioFacts)> done) {
    sip::SIPDispatch::shared().onWorkerThread([done = std::move(done)] {
        CallHandlingViewModel::AudioFacts facts;
        facts.speakerType = sip::AudioSessionManager::shared()->currentRoute().speakerType;
        auto agent = sip::SIPUserAgent::shared();
        // Without an agent, an engine or an output device in use, the Bluetooth flag keeps its
        // default.
        if (sip::SIPStack* engine = agent ? agent->stack() : nullptr) {
            if (const auto output = engine->outputDevice())
                for (const auto& device : engine->audioDevices())
                    if (device.id == *output) facts.bluetoothHeadsetConnected = device.type == sip::StackAudioDeviceType::bluetooth;
        }
        // This runs on the worker thread, so the receiver must hop to the main queue before it
        // touches the model, as updateState does.
        done(facts);
    });
}
// Sets only the link and the logger. The model tests its other hooks before using them and falls
// back, for instance to ownMute_ for the mute state.
CallHandlingViewModel::Environment unitEnvironment(std::shared_ptr<CallManagerLink> calls,
                                                  std::shared_ptr<qvlogging::Logger> logger) {
    CallHandlingViewModel::Environment env;
    env.calls = std::move(calls);
    env.logger = std::move(logger);
    return env;
}
}  // namespace

std::string caseName(CallPresentationState state) {
    switch (state) {
        case CallPresentationState::callViewIsShown: return "callViewIsShown";
        case CallPresentationState::callViewShouldBeShown: return "callViewShouldBeShown";
        case CallPresentationState::callViewShouldNotBeShown: return "callViewShouldNotBeShown";
        case CallPresentationState::callviewIsNotShown: return "callviewIsNotShown";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return "callviewIsNotShown";
}

std::string progressText(const OutgoingCallProgress& progress) {
    using Kind = OutgoingCallProgress::Kind;
    switch (progress.kind) {
        case Kind::noCall: return "";
        case Kind::callInit: return ".";
        case Kind::callCreated: return "created";
        case Kind::waitingForAudio: return "Prüfe Audio";
        case Kind::waitingForAccountRegistration: return "Prüfe Verbindung";
        case Kind::error:
            // The count carries two meanings. From 10 on it is a number to show, so 12 reads "E:
            // 2"; below 10 it gives one dot for every two, so 7 reads "..." and 1 or a negative
            // count gives an empty text.
            if (progress.count >= 10) return "E: " + std::to_string(progress.count - 10);
            return std::string(static_cast<std::size_t>(std::max(progress.count, 0) / 2), '.');
    }
    return "";
}

std::string caseName(const OutgoingCallProgress& progress) {
    using Kind = OutgoingCallProgress::Kind;
    switch (progress.kind) {
        case Kind::noCall: return "noCall";
        case Kind::callInit: return "callInit";
        case Kind::callCreated: return "callCreated";
        case Kind::waitingForAudio: return "waitingForAudio";
        case Kind::waitingForAccountRegistration: return "waitingForAccountRegistration";
        case Kind::error: return "error(" + std::to_string(progress.count) + ")";
    }
    return "noCall";
}

std::string callDurationText(double seconds) {
    // Whole seconds that fit an int; what cannot be a duration reads as none.
    if (!std::isfinite(seconds) || seconds < 0) return "00:00";
    // The cap comes before the cast because converting a double that is too large for the integer
    // type is undefined.
    const double capped = std::min(std::trunc(seconds), static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    const auto whole = static_cast<long long>(capped);
    if (whole == 0) return "00:00";
    char text[32];
    // Minutes are not carried into hours: 3725 seconds read "62:05". Even the capped maximum fits
    // the buffer.
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

double CallHandlingViewModel::rawValue(TimerMode mode) {
    switch (mode) {
        case TimerMode::short_: return 0.1;
        case TimerMode::medium: return 0.5;
        case TimerMode::long_: return 5.0;
    }
    return 5.0;
}

// The comparison is exact, so this only recognises the values rawValue returns: 0.5 gives medium,
// 0.3 gives nothing.
std::optional<CallHandlingViewModel::TimerMode> CallHandlingViewModel::timerMode(double raw) {
    for (auto mode : {TimerMode::short_, TimerMode::medium, TimerMode::long_})
        if (raw == rawValue(mode)) return mode;
    return std::nullopt;
}

std::string CallHandlingViewModel::caseName(TimerMode mode) {
    switch (mode) {
        case TimerMode::short_: return "short";
        case TimerMode::medium: return "medium";
        case TimerMode::long_: return "long";
    }
    return "long";
}

std::shared_ptr<CallHandlingViewModel> CallHandlingViewModel::shared() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const auto model = [] {
        Environment env;
        env.calls = makeSharedCallManagerLink();
        env.readAudioFacts = readEngineAudioFacts;
        env.mute = [] { return sip::AudioSessionManager::shared()->mute(); };
        env.setMute = [](bool mute) { sip::AudioSessionManager::shared()->setMute(mute); };
        env.alwaysShowCallView = framework::SharedDefaults::shared().macAlwaysShowCallView.publisher();
        // The result handed to the callback is not looked at, so the work runs whether it reports
        // success or failure.
        env.onWorkerWhenRunning = [](std::function<void()> work) {
            sip::SIPRuntimeManager::onWorkerThreadWhenRunning([work = std::move(work)](sip::Result<void>) { work(); });
        };
        // The model must be owned by a shared_ptr, because its asynchronous steps reach it through
        // weak_from_this.
        return std::make_shared<CallHandlingViewModel>(std::move(env));
    }();
    return model;
}

CallHandlingViewModel::CallHandlingViewModel(Environment environment) : env_(std::move(environment)) {
    if (!env_.isDesktop) env_.isDesktop = [] { return true; };
    nameCache_ = env_.nameCache ? env_.nameCache : std::make_shared<CallProviderNameCache>(nullptr, env_.logger);
    log().error("init", modelSource("init()", __LINE__));
    if (env_.alwaysShowCallView) {
        // weak_from_this is still empty inside a constructor, so the subscription captures a copy
        // of the subject instead of the model.
        auto subject = alwaysShowCall;
        tokens_.push_back(env_.alwaysShowCallView->subscribe([subject](bool value) { subject.send(value); }));
    }
}

CallHandlingViewModel::CallHandlingViewModel(std::shared_ptr<CallManagerLink> calls, std::shared_ptr<qvlogging::Logger> logger)
    : CallHandlingViewModel(unitEnvironment(std::move(calls), std::move(logger))) {}

CallHandlingViewModel::~CallHandlingViewModel() = default;

qvlogging::Logger& CallHandlingViewModel::log() const { return env_.logger ? *env_.logger : *qvlogging::LoggerProvider::shared(); }

// Returns a shared pointer copied under the lock, so the caller's call stays alive even if another
// one becomes primary right after.
CallHandlingViewModel::CallPtr CallHandlingViewModel::primaryCall() const {
    std::lock_guard lock(mutex_);
    return primaryCall_;
}

void CallHandlingViewModel::setPrimaryCall(CallPtr call) {
    {
        // The lock ends with this block. The refresh below locks mutex_ again in filterCalls, so
        // holding it any longer would lock it twice on one thread.
        std::lock_guard lock(mutex_);
        primaryCall_ = call;
    }
    // Inside a filtering pass the fetch of this refresh is throttled: the
    // pass set the filter time when it began.
    requestRefresh(false);
    // Sent on every assignment, even when the call is the same as before; no primary call is sent
    // as an empty optional.
    primaryCallId.send(call ? std::optional<sip::UUID>(call->uuid()) : std::nullopt);
}

std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::calls() const {
    std::lock_guard lock(mutex_);
    return callList_;
}

void CallHandlingViewModel::setShouldRefreshHandler(std::function<void()> handler) {
    // An empty handler becomes one that does nothing, so requestRefresh can call it without a
    // test.
    shouldRefreshHandler_ = handler ? std::move(handler) : [] {};
}

// Drops null and ended calls and lets a conference stand as one entry, its first call. With two
// calls in a conference and a third on its own, two entries remain.
std::vector<CallHandlingViewModel::CallPtr> CallHandlingViewModel::visibleCalls(const std::vector<CallPtr>& all) {
    std::vector<CallPtr> kept;
    for (const auto& call : all) {
        if (!call || call->callEnded()) continue;
        if (CallOperations::isFirstCallOfConference(*call)) kept.push_back(call);
    }
    return kept;
}

// The completion comes through the main queue on the throttled path too, so it does not run inside
// the caller's own call.
void CallHandlingViewModel::filterCalls(bool force, std::function<void()> completion) {
    if (!completion) completion = [] {};
    const auto now = platform::MainQueue::clock()->now();
    {
        std::lock_guard lock(mutex_);
        // The first request has no earlier time and fetches. After that, an unforced request 4.9
        // seconds after the last fetch began is skipped, and one at 5 seconds goes through.
        if (!force && lastFilterTimer_ && now - *lastFilterTimer_ < kCallListThrottle) {
            log().verbose("No Filter Calls");
            platform::MainQueue::async(std::move(completion));
            return;
        }
        // Set before the fetch starts, so requests that arrive while it runs are throttled as
        // well. A forced fetch also restarts the five seconds.
        lastFilterTimer_ = now;
    }
    log().verbose("Filter Calls");
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    // The filtering works on the delivered list alone and so can run wherever the link calls back.
    // The model is touched only after the hop to the main queue.
    env_.calls->listAllCalls([weak, completion = std::move(completion)](std::vector<CallPtr> all) {
        auto kept = visibleCalls(all);
        platform::MainQueue::async([weak, all = std::move(all), kept = std::move(kept), completion] {
            if (auto self = weak.lock()) {
                self->log().verbose([&] {
                    std::string unfiltered = "[";
                    for (std::size_t i = 0; i < all.size(); ++i)
                        unfiltered += (i ? ", " : "") + (all[i] ? all[i]->description() : std::string("nil"));
                    return "Did Filter Calls " + std::to_string(kept.size()) + " unfiltered: " + unfiltered + "]";
                });
                self->replaceCalls(kept);
            }
            // Runs even if the model is gone by now, so whoever waits for the pass still hears of
            // its end.
            completion();
        });
    });
}

// The order matters: the new list is in place before a primary call is chosen from it, and
// updatePresentation then reads that choice.
void CallHandlingViewModel::replaceCalls(std::vector<CallPtr> calls) {
    std::vector<CallPtr> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(callList_, calls);
    }
    updateTimerObservers(previous, calls);
    // The proximity sensor has no desktop counterpart: only the flag is kept.
    enableProximity_ = !calls.empty();
    choosePrimaryCall(calls);
    updatePresentation();
}

void CallHandlingViewModel::updateTimerObservers(const std::vector<CallPtr>& previous, const std::vector<CallPtr>& next) {
    for (const auto& call : previous) {
        // The call's address serves only as a key and is not dereferenced through the map.
        timerObserver_.erase(call.get());
        // The mode is worked out after each step. With one call before and after, and no other
        // watcher, it goes from medium to long and back to medium; both timers are queued in
        // order, and the later one replaces the earlier.
        updateTimerMode();
    }
    for (const auto& call : next) {
        timerObserver_[call.get()] = TimerMode::medium;
        updateTimerMode();
    }
}

// In falling priority the primary call becomes: an outgoing call not shown yet, the present
// primary call while it rings, another ringing call, the present primary call if it is still
// listed, the first call of the list. If A is connected and B starts to ring, B takes over; if an
// outgoing C is also new, C wins.
void CallHandlingViewModel::choosePrimaryCall(const std::vector<CallPtr>& calls) {
    auto primary = primaryCall();
    if (primary) {
        bool present = false;
        // Calls are matched by uuid, so a different object for the same call still counts as
        // present.
        for (const auto& call : calls) present = present || call->uuid() == primary->uuid();
        if (!present) {
            setPrimaryCall(nullptr);
            primary = nullptr;
        }
    }
    // A ringing primary call keeps its place while it rings: with two calls
    // ringing, "accept" must answer the caller shown.
    if (!primary || !primary->shouldRing()) {
        for (const auto& call : calls) {
            if (call->shouldRing() && (!primary || call->uuid() != primary->uuid())) {
                primary = call;
                setPrimaryCall(primary);
                break;
            }
        }
    }
    std::set<sip::UUID> shown;
    {
        std::lock_guard lock(mutex_);
        // A copy, so the lock is free again when setPrimaryCall takes it in the loop below.
        shown = alradyShownCallUUIDS_;
    }
    // An outgoing call not shown yet wins over a ringing one.
    for (const auto& call : calls) {
        // This preference lasts for one pass: once the call is primary, updatePresentation adds
        // its id to the shown ones.
        if (!call->incoming() && !shown.contains(call->uuid())) {
            primary = call;
            setPrimaryCall(primary);
            break;
        }
    }
    // Always assigned, so the change rule runs at least once per pass.
    setPrimaryCall(primary ? primary : calls.empty() ? nullptr : calls.front());
}

void CallHandlingViewModel::updatePresentation() {
    const auto primary = primaryCall();
    const auto current = presentationState.value();
    if (primary) {
        bool firstTime = false;
        {
            std::lock_guard lock(mutex_);
            // insert reports true only for an id that was not in the set, so a call asks for the
            // view once. If the view is closed while the call goes on, later passes do not bring
            // it back.
            firstTime = alradyShownCallUUIDS_.insert(primary->uuid()).second;
        }
        // If the view is already shown or asked for, the call still counts as shown but nothing is
        // sent.
        if (firstTime && (current == CallPresentationState::callViewShouldNotBeShown ||
                          current == CallPresentationState::callviewIsNotShown)) {
            log().info("CVPS: set to callViewShouldBeShown", callListChangeSource(__LINE__));
            presentationState.send(CallPresentationState::callViewShouldBeShown);
        }
        return;
    }
    log().info("CallPresenter: no primary call current dings is: " + app::caseName(current), callListChangeSource(__LINE__));
    // With no primary call left, only a view that is shown or about to be is told to go; in the
    // other two states there is nothing to withdraw.
    if (current == CallPresentationState::callViewIsShown || current == CallPresentationState::callViewShouldBeShown) {
        log().info("CVPS: set to callViewShouldNotBeShown", callListChangeSource(__LINE__));
        presentationState.send(CallPresentationState::callViewShouldNotBeShown);
    }
}

// --- display record -----------------------------------------------------------

void CallHandlingViewModel::requestRefresh(bool force) {
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    // The record is rebuilt even when the fetch was throttled, which keeps the duration running
    // between two fetches. The handler is called only if something in the record changed.
    filterCalls(force, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->updateState([weak](bool changed) {
            auto model = weak.lock();
            if (!model || !changed) return;
            model->log().verbose("Call should Refresh " + model->state.value().durationLabel,
                                 modelSource("requestRefresh(force:)", __LINE__));
            model->shouldRefreshHandler_();
        });
    });
}

bool CallHandlingViewModel::muted() const { return env_.mute ? env_.mute() : ownMute_; }

std::string CallHandlingViewModel::displayName(const sip::Call& call) const {
    const auto members = CallOperations::conferenceCallUUIDs(call);
    // One member or none means an ordinary call with its own name. Three members A, B and C are
    // joined to "A, B and C".
    if (members.size() < 2) return nameCache_->name(call.uuid());
    QStringList names;
    for (const auto& member : members) names << QString::fromStdString(nameCache_->name(member));
    // The texts are English in every locale, so is the list.
    return QLocale(QLocale::English, QLocale::UnitedKingdom).createSeparatedList(names).toStdString();
}

namespace {

void applyAudioFacts(CallHandlingViewModel::State& record, const CallHandlingViewModel::AudioFacts& facts) {
    // A Bluetooth output takes over the speaker button: its own image and label are shown, and the
    // button does not read as active.
    const bool bluetooth = facts.bluetoothHeadsetConnected;
    record.speakerImage = bluetooth ? SpeakerButtonImage::bluetooth : SpeakerButtonImage::speaker;
    record.speakerButtonName = bluetooth ? framework::L10n::settingsAudio() : framework::L10n::optionSpeaker();
    record.speakerButtonActive = !bluetooth && facts.speakerType != sip::AudioRoute::SpeakerType::selected;
}

}  // namespace

CallHandlingViewModel::State CallHandlingViewModel::recordFor(const CallPtr& primary, std::size_t callCount) {
    // Starts from the record now shown, so the values the SIP side filled in last time stay until
    // it answers again. An empty record would make them flicker on each refresh.
    State record = state.value();
    // Another call became primary: until the SIP side answers for it, the
    // record shows the route unknown and no answer-and-decline, never what
    // was read for the previous call.
    if (recordCall_ != primary->uuid()) {
        recordCall_ = primary->uuid();
        record.showAnswerAndDeclineButton = false;
        applyAudioFacts(record, AudioFacts{});
    }
    // A call that no longer rings loses the button at once, without waiting for the SIP side.
    if (!primary->shouldRing()) record.showAnswerAndDeclineButton = false;
    record.isDefaultState = false;
    record.callActive = true;
    record.showAnswerAndHoldButton = primary->shouldRing();
    record.displayName = displayName(*primary);
    record.durationLabel = callDurationText(primary->connectDuration());
    record.isHold = primary->isHeldLocally();
    record.muteButtonActive = muted();
    // callCount is the number of visible entries, where a conference counts once. With two entries
    // and a single primary call, the conference, forward and switch buttons show; if the primary
    // call is itself a conference, only switch remains.
    const bool single = CallOperations::conferenceCallUUIDs(*primary).size() <= 1;
    record.showConferenceButton = single && callCount >= 2;
    record.showForwardCallButton = record.showConferenceButton;
    record.showSwitchCallsButton = callCount >= 2;
    return record;
}

// Works in two steps: what the model knows is sent at once, and what needs the SIP side follows
// later. The completion hears once whether either step changed the record.
void CallHandlingViewModel::updateState(std::function<void(bool)> completion) {
    if (!completion) completion = [](bool) {};
    const auto listed = calls();
    if (statusBarShouldBeShown.value() != !listed.empty()) statusBarShouldBeShown.send(!listed.empty());
    const auto primary = primaryCall();
    if (!primary) {
        recordCall_.reset();
        // Only the first refresh after the last call reports a change; later ones find the default
        // record in place and stay silent.
        const bool reset = !state.value().isDefaultState;
        if (reset) state.send(State{});
        completion(reset);
        return;
    }
    const auto record = recordFor(primary, listed.size());
    // Carried through to the final completion, so this first change is reported even if the SIP
    // side adds nothing.
    const bool changed = record != state.value();
    if (changed) state.send(record);

    // The SIP side: the audio facts, and for a ringing primary call whether
    // another call is connected (the layer's full list, asked again).
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    // Read here and captured by value, because the answer arrives later and must be judged by the
    // call it was asked for.
    const bool rings = primary->shouldRing();
    const auto uuid = primary->uuid();
    // Captured apart from the model, so the link can still be asked if the model goes away
    // meanwhile.
    auto calls = env_.calls;
    auto withFacts = [weak, rings, uuid, calls, changed, completion](AudioFacts facts) {
        auto deliver = [weak, uuid, facts, changed, completion](bool answerAndDecline) {
            // If the model is gone when this runs, the completion is not called; requestRefresh
            // would have nothing left to notify.
            platform::MainQueue::async([weak, uuid, facts, changed, completion, answerAndDecline] {
                if (auto self = weak.lock()) self->applySIPSide(uuid, answerAndDecline, facts, changed, completion);
            });
        };
        // A call that does not ring needs no second look at the list, as the button is off anyway.
        if (!rings) return deliver(false);
        calls->listAllCalls([deliver](std::vector<CallPtr> all) {
            bool connected = false;
            for (const auto& call : all) connected = connected || (call && call->connectDuration() > 0 && !call->callEnded());
            // This takes a second call that is connected and has not ended. A ringing call beside
            // a connected one gives true; two ringing calls, or one alone, give false.
            deliver(all.size() >= 2 && connected);
        });
    };
    if (env_.readAudioFacts) env_.readAudioFacts(std::move(withFacts));
    else withFacts(AudioFacts{});
}

void CallHandlingViewModel::applySIPSide(const std::optional<sip::UUID>& checked, bool answerAndDecline, AudioFacts facts,
                                         bool changed, const std::function<void(bool)>& completion) {
    // Read again, since the primary call may have changed or gone while the SIP side was asked.
    // The early returns still pass on the first step's change.
    const auto primary = primaryCall();
    if (!primary) return completion(changed);
    // Taken from the current state and not from the earlier step, so a refresh that ran in between
    // is not overwritten.
    State record = state.value();
    // A check made for a call that is no longer primary says nothing of this one.
    if (!checked || primary->uuid() != *checked) return completion(changed);
    record.showAnswerAndDeclineButton = answerAndDecline;
    applyAudioFacts(record, facts);
    const bool more = record != state.value();
    if (more) state.send(record);
    completion(changed || more);
}

// --- timer --------------------------------------------------------------------

void CallHandlingViewModel::setTimer(TimerMode mode) {
    // Refreshes right away, so the display does not wait for the first tick of the new interval.
    requestRefresh(false);
    log().info("chaning mode to " + caseName(mode) + " Timer for CurrentCall State info", modelSource("setTimer(mode:)", __LINE__));
    std::weak_ptr<CallHandlingViewModel> weak = weak_from_this();
    // timer_ is assigned on the main queue only, whichever thread asks. Requests run in the order
    // they were queued, so the last mode asked for stays.
    platform::MainQueue::async([weak, mode] {
        auto self = weak.lock();
        if (!self) return;
        // The timer holds the model weakly: it never keeps it alive.
        self->timer_ = platform::repeatOnMain(timerInterval(mode), [weak] {
            if (auto model = weak.lock()) model->requestRefresh(false);
        });
    });
}

void CallHandlingViewModel::updateTimerMode() {
    std::optional<TimerMode> fastest;
    for (const auto& [watcher, mode] : timerObserver_)
        if (!fastest || mode < *fastest) fastest = mode;
    // With no watcher the timer slows down to the long interval but does not stop.
    const auto mode = fastest.value_or(TimerMode::long_);
    // An unchanged mode leaves the running timer alone; starting it again would put off its next
    // tick.
    if (currentMode_ && *currentMode_ == mode) return;
    setTimer(mode);
    currentMode_ = mode;
}

// An empty mode removes the watcher. The map holds bare addresses and has no lock, so a watcher
// should be removed before it is destroyed, on the thread that updates the call list.
void CallHandlingViewModel::setTimerObserver(const void* watcher, std::optional<TimerMode> mode) {
    if (mode) timerObserver_[watcher] = *mode;
    else timerObserver_.erase(watcher);
}

}  // namespace app
