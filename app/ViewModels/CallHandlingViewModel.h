#pragma once
// The one model behind every call screen: the visible call list filtered
// from the SIP layer's calls, the primary call the screens are about, the
// presentation state of the call view, the display record of the primary
// call refreshed on a timer whose speed follows who watches, the progress
// and last error text of an outgoing call the call provider writes (the
// error is cleared by the presenter once shown), and the user's call
// actions (answer, hold, switch, finish, mute, conference candidates).
//
// - The call list is fetched at most once in 5 s unless forced; the SIP
//   event receiver forces a fetch on every call update.
// - The primary call: a new outgoing call never shown before wins; else a
//   ringing call other than the primary one, unless the primary call still
//   rings; else the primary call stays while listed; else the first call.
// - The display record is written only when a value differs; a change calls
//   `shouldRefreshHandler`. Audio facts and the answer-and-decline check are
//   read on the SIP side, then written on the main queue.
// - The timer runs at the fastest mode asked for (every listed call asks
//   for medium), at long once nobody asks; it is replaced, never stopped.
//
// Threads: the published values, the call list and the actions belong to
// the main thread. `filterCalls`, `primaryCall` and `calls` may be called
// from any thread; completions run on the main queue.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Models/Anruf/CallManagerLink.h"
#include "app/ViewModels/KeyPadViewModel.h"
#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/CurrentValueSubject.h"
#include "platform/Publisher.h"
#include "pjsipkit/media/AudioRoute.h"

namespace qvlogging {
class Logger;
}

namespace app {

class CallProviderNameCache;

struct OutgoingCallProgress {
    enum class Kind { error, noCall, callInit, callCreated, waitingForAudio, waitingForAccountRegistration };
    Kind kind = Kind::noCall;
    int count = 0;  // error: the failed creation attempts so far

    static OutgoingCallProgress error(int count) { return {Kind::error, count}; }
    friend bool operator==(const OutgoingCallProgress&, const OutgoingCallProgress&) = default;
};

// The text the presenter shows while an outgoing call is set up.
std::string progressText(const OutgoingCallProgress& progress);
// The case name, and for an error its number in brackets ("error(3)").
std::string caseName(const OutgoingCallProgress& progress);

// Where the call view is in its show/hide cycle (log lines print the case name).
enum class CallPresentationState { callViewIsShown, callViewShouldBeShown, callViewShouldNotBeShown, callviewIsNotShown };
std::string caseName(CallPresentationState state);

enum class SpeakerButtonImage { speaker, bluetooth };

// Minutes and seconds ("62:05"), no hour field. A duration that is not a
// finite number or is negative reads "00:00"; beyond 2^31 - 1 seconds it is
// capped there.
std::string callDurationText(double seconds);

class CallHandlingViewModel : public std::enable_shared_from_this<CallHandlingViewModel> {
public:
    using CallPtr = CallManagerLink::CallPtr;

    // The refresh speeds, fastest first.
    enum class TimerMode { short_, medium, long_ };
    static double rawValue(TimerMode mode);
    // Exactly 0.1, 0.5 and 5.0; none for any other value.
    static std::optional<TimerMode> timerMode(double raw);
    static std::string caseName(TimerMode mode);

    // The display record of the primary call.
    struct State {
        std::string displayName;
        bool callActive = false;
        std::string durationLabel = "00:00";
        bool isHold = false;  // held by us: the Hold button shows it, and resumes
        bool showAnswerAndDeclineButton = false;
        bool showAnswerAndHoldButton = false;
        bool showConferenceButton = false;
        bool showForwardCallButton = false;
        bool showSwitchCallsButton = false;
        SpeakerButtonImage speakerImage = SpeakerButtonImage::speaker;
        std::string speakerButtonName;
        bool speakerButtonActive = false;
        bool muteButtonActive = false;
        bool isDefaultState = true;
        friend bool operator==(const State&, const State&) = default;
    };

    // What the audio session says, read on the SIP worker.
    struct AudioFacts {
        sip::AudioRoute::SpeakerType speakerType = sip::AudioRoute::SpeakerType::unavailable;
        bool bluetoothHeadsetConnected = false;
    };

    struct Environment {
        std::shared_ptr<CallManagerLink> calls;  // required
        // Caller names; none: a new cache over the process's contacts.
        std::shared_ptr<CallProviderNameCache> nameCache;
        // Hands the audio facts over (on the SIP side); none: no route, no headset.
        std::function<void(std::function<void(AudioFacts)>)> readAudioFacts;
        // The microphone mute; none: a flag of the model's own.
        std::function<bool()> mute;
        std::function<void(bool)> setMute;
        // The setting that keeps the call view on screen; none: stays false.
        std::optional<platform::Publisher<bool>> alwaysShowCallView;
        // The desktop program (hold goes straight to the call manager); none: true.
        std::function<bool()> isDesktop;
        // Runs work on the SIP worker once the stack runs (handheld hold).
        std::function<void(std::function<void()>)> onWorkerWhenRunning;
        std::shared_ptr<qvlogging::Logger> logger;  // none: the process's logger
    };

    // The process's model, on the SIP layer's shared managers and settings.
    static std::shared_ptr<CallHandlingViewModel> shared();
    explicit CallHandlingViewModel(Environment environment);
    // Unit tests: the given call manager, nothing else of the process.
    explicit CallHandlingViewModel(std::shared_ptr<CallManagerLink> calls, std::shared_ptr<qvlogging::Logger> logger = nullptr);
    ~CallHandlingViewModel();

    CallPtr primaryCall() const;
    // Runs the change rule of the primary call: a (normally throttled)
    // refresh, then `primaryCallId` follows.
    void setPrimaryCall(CallPtr call);
    std::vector<CallPtr> calls() const;
    const std::shared_ptr<CallProviderNameCache>& nameCache() const { return nameCache_; }
    // The call manager the model and its screens act through.
    const std::shared_ptr<CallManagerLink>& callManager() const { return env_.calls; }

    // Fetches the call list from the SIP layer and filters it, at most once
    // per 5 seconds unless `force`; `completion` always runs on the main
    // queue, after the new list (if one was fetched) is in place.
    void filterCalls(bool force, std::function<void()> completion = {});
    // The calls the screens show, in the layer's order: no ended call, and a
    // conference only as its first call.
    static std::vector<CallPtr> visibleCalls(const std::vector<CallPtr>& all);

    // Fetch (unless throttled), then the display record; a change is logged
    // and calls the refresh handler.
    void requestRefresh(bool force);
    // Re-computes `statusBarShouldBeShown` and `state`; the completion gets
    // whether the record changed (on the main queue, after the SIP side
    // answered).
    void updateState(std::function<void(bool changed)> completion = {});
    // Refreshes and (re)starts the timer at the mode's interval.
    void setTimer(TimerMode mode);
    // The fastest mode asked for (long when nobody asks); restarts the timer on a difference.
    void updateTimerMode();
    // Who wants refreshes at which speed (identity of the watcher); none removes it.
    void setTimerObserver(const void* watcher, std::optional<TimerMode> mode);
    std::optional<TimerMode> currentMode() const { return currentMode_; }
    // Called on the main thread whenever a refresh changed `state`.
    void setShouldRefreshHandler(std::function<void()> handler);

    // The cached name; for a conference of two or more calls the names
    // joined as a list ("A, B and C").
    std::string displayName(const sip::Call& call) const;

    // Actions (main thread).
    void answerAndHoldCall();
    void answerAndDeclineCall();
    void finishCall();
    // Holds the primary call; one second later `call` becomes primary and
    // is taken off hold.
    void switchToCall(CallPtr call);
    // Hold or resume; the display record follows at the next refresh.
    void toggleHold();
    void toggleMute();
    // The listed calls besides the primary one that are in no conference of two or more.
    std::vector<CallPtr> conferenceCandidates() const;

    platform::CurrentValueSubject<OutgoingCallProgress> currentProgress{OutgoingCallProgress{}};
    platform::CurrentValueSubject<std::optional<std::string>> lastCallErrorMessage{std::nullopt};
    platform::CurrentValueSubject<std::optional<sip::UUID>> primaryCallId{std::nullopt};
    // Written by the presenter too (shown, hidden).
    platform::CurrentValueSubject<CallPresentationState> presentationState{CallPresentationState::callviewIsNotShown};
    platform::CurrentValueSubject<bool> alwaysShowCall{false};
    platform::CurrentValueSubject<State> state{State{}};
    platform::CurrentValueSubject<bool> statusBarShouldBeShown{false};

private:
    qvlogging::Logger& log() const;
    // Main queue: the change rule of the call list.
    void replaceCalls(std::vector<CallPtr> calls);
    void updateTimerObservers(const std::vector<CallPtr>& previous, const std::vector<CallPtr>& next);
    void choosePrimaryCall(const std::vector<CallPtr>& calls);
    void updatePresentation();
    State recordFor(const CallPtr& primary, std::size_t callCount);
    void applySIPSide(const std::optional<sip::UUID>& primary, bool answerAndDecline, AudioFacts facts, bool changed,
                      const std::function<void(bool)>& completion);
    bool muted() const;

    Environment env_;
    std::shared_ptr<CallProviderNameCache> nameCache_;
    mutable std::mutex mutex_;
    CallPtr primaryCall_;
    // The call the display record was last built for (main queue only).
    std::optional<sip::UUID> recordCall_;
    std::vector<CallPtr> callList_;
    std::optional<platform::Clock::time_point> lastFilterTimer_;
    // Every call that was primary at the end of a list change; never cleared.
    std::set<sip::UUID> alradyShownCallUUIDS_;
    bool enableProximity_ = false;
    bool ownMute_ = false;
    std::function<void()> shouldRefreshHandler_ = [] {};
    std::map<const void*, TimerMode> timerObserver_;
    std::optional<TimerMode> currentMode_;
    platform::Cancellable timer_;
    std::vector<platform::Cancellable> tokens_;
};

}  // namespace app
