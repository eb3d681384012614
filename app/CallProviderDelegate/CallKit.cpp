/*
 * Carries out call actions in-process and keeps the list of calls they result in. A request hooks
 * each action and queues it for the provider delegate; when the delegate fulfils or fails it, the
 * hook leads to actionCompleted, which updates the calls and the audio state. Calls, delegates,
 * configuration and audio flag share one non-recursive mutex, which is released before the audio
 * port or a delegate is called, so that these may call back in.
 */
#include "app/CallProviderDelegate/CallKit.h"

#include <algorithm>

#include "pjsipkit/media/AudioSessionPort.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
const char* callKitBoolText(bool value) { return value ? "true" : "false"; }
}  // namespace

CXAction::State CXAction::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void CXAction::fulfill() { complete(State::fulfilled); }
void CXAction::fail() { complete(State::failed); }

// The hook runs on the thread that completes the action, before fulfill or fail returns. It is
// copied under the lock but run outside it, since a hook that reads state() would otherwise lock
// the same mutex twice.
void CXAction::complete(State state) {
    std::function<void(const CXAction&, State)> onComplete;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::pending) return;
        state_ = state;
        onComplete = onComplete_;
    }
    if (onComplete) onComplete(*this, state);
}

std::string CXAction::description() const { return "<CXAction UUID: " + uuid_.toString() + ">"; }

std::string CXCallAction::description() const {
    return "<CXCallAction UUID: " + uuid().toString() + " callUUID: " + callUUID_.toString() + ">";
}

std::string CXCall::description() const {
    return std::string("<CXCall UUID: ") + uuid.toString() + " outgoing: " + callKitBoolText(outgoing) +
           " onHold: " + callKitBoolText(onHold) + " hasConnected: " + callKitBoolText(hasConnected) +
           " hasEnded: " + callKitBoolText(hasEnded) + ">";
}

// The constructor is private, which rules out make_shared. The object must be owned by a
// shared_ptr, because the queued work relies on weak_from_this.
std::shared_ptr<CXCallSystem> CXCallSystem::create(std::shared_ptr<sip::AudioSessionPort> audio, bool activatesAudio) {
    return std::shared_ptr<CXCallSystem>(new CXCallSystem(std::move(audio), activatesAudio));
}

// Held weakly: the caller keeps the delegate alive, and callbacks due after its end are dropped.
void CXCallSystem::setProviderDelegate(std::weak_ptr<CXProviderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    providerDelegate_ = std::move(delegate);
}

void CXCallSystem::setProviderConfiguration(CXProviderConfiguration configuration) {
    std::lock_guard lock(mutex_);
    configuration_ = std::move(configuration);
}

CXProviderConfiguration CXCallSystem::providerConfiguration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void CXCallSystem::setObserverDelegate(std::weak_ptr<CXCallObserverDelegate> delegate) {
    std::lock_guard lock(mutex_);
    observerDelegate_ = std::move(delegate);
}

std::vector<CXCall> CXCallSystem::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<CXCallSystem::EndReport> CXCallSystem::endReports() const {
    std::lock_guard lock(mutex_);
    return endReports_;
}

bool CXCallSystem::audioActive() const {
    std::lock_guard lock(mutex_);
    return audioActive_;
}

void CXCallSystem::addCallOfOtherApplication(CXCall call) { addCall(std::move(call)); }

// The handle is not kept. The four flags start false, which makes this an incoming call that is
// neither held, connected nor ended.
void CXCallSystem::reportNewIncomingCall(const sip::UUID& uuid, const CXHandle&) {
    addCall(CXCall{uuid, false, false, false, false});
}

// The report is recorded even when the UUID is unknown or was reported before; removeCall then
// changes nothing. The lock ends first because removeCall takes it again.
void CXCallSystem::reportCallEnded(const sip::UUID& uuid, std::chrono::system_clock::time_point endedAt,
                                   CXCallEndedReason reason) {
    {
        std::lock_guard lock(mutex_);
        endReports_.push_back({uuid, endedAt, reason});
    }
    removeCall(uuid);
}

void CXCallSystem::request(CXTransaction transaction, std::function<void(std::optional<std::string>)> completion) {
    std::weak_ptr<CXCallSystem> weak = weak_from_this();
    for (const auto& action : transaction.actions) {
        {
            std::lock_guard lock(action->mutex_);
            // The hook must be in place before the action is queued, as the main queue may run it
            // while this loop is still going. The weak reference keeps a stored action from
            // prolonging the system's life.
            action->onComplete_ = [weak](const CXAction& done, CXAction::State state) {
                if (auto self = weak.lock()) self->actionCompleted(done, state);
            };
        }
        // Listing the call before the action is queued means the delegate already finds it in
        // calls() when it is asked to start it.
        if (auto start = std::dynamic_pointer_cast<CXStartCallAction>(action)) {
            addCall(CXCall{start->callUUID(), true, false, false, false});
        }
        toProviderDelegate([action](CXProviderDelegate& delegate) { delegate.providerPerform(action); });
    }
    // Queued behind the actions, so it says that they were handed over, not that they were
    // completed. An empty transaction gets it as well.
    if (completion) platform::MainQueue::async([completion] { completion(std::nullopt); });
}

// Runs through the hook, at most once per action. A failed answer, end or hold leaves the list as
// it was, and fulfilled mute, group and DTMF actions match no branch because CXCall has no field
// for them.
void CXCallSystem::actionCompleted(const CXAction& action, CXAction::State state) {
    if (state != CXAction::State::fulfilled) {
        // A failed start leaves no call behind.
        if (auto start = dynamic_cast<const CXStartCallAction*>(&action)) removeCall(start->callUUID());
        return;
    }
    if (dynamic_cast<const CXStartCallAction*>(&action) || dynamic_cast<const CXAnswerCallAction*>(&action)) {
        activateAudio();
    } else if (auto end = dynamic_cast<const CXEndCallAction*>(&action)) {
        removeCall(end->callUUID());
    } else if (auto held = dynamic_cast<const CXSetHeldCallAction*>(&action)) {
        // The changed entry is copied out so that the observer is notified after the lock is
        // released. An unknown UUID notifies nobody.
        std::optional<CXCall> changedCall;
        {
            std::lock_guard lock(mutex_);
            for (auto& call : calls_) {
                if (call.uuid != held->callUUID()) continue;
                call.onHold = held->isOnHold();
                changedCall = call;
            }
        }
        if (changedCall) changed(*changedCall);
    }
}

// A known UUID is ignored without a notice, and the first entry keeps its flags. This keeps UUIDs
// unique in calls_, which removeCall relies on when it erases a single entry.
void CXCallSystem::addCall(CXCall call) {
    {
        std::lock_guard lock(mutex_);
        if (std::any_of(calls_.begin(), calls_.end(), [&](const CXCall& c) { return c.uuid == call.uuid; })) return;
        calls_.push_back(call);
    }
    changed(call);
}

// The observer gets a copy with hasEnded set, while calls() no longer holds the call. Ending twice
// is harmless: after a fulfilled end action, a later reportCallEnded for the same UUID returns
// early here and sends no second notice.
void CXCallSystem::removeCall(const sip::UUID& uuid) {
    std::optional<CXCall> ended;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(calls_.begin(), calls_.end(), [&](const CXCall& c) { return c.uuid == uuid; });
        if (it == calls_.end()) return;
        ended = *it;
        ended->hasEnded = true;
        calls_.erase(it);
    }
    changed(*ended);
    // Must follow the erase, as it tests for an empty list. With two calls, ending the first
    // leaves audio active and ending the second deactivates it.
    deactivateAudioIfIdle();
}

// The delegate is looked up when the work runs, not when it is queued, so one set in between still
// receives it. The locked shared_ptr keeps the delegate alive during the call.
void CXCallSystem::toProviderDelegate(std::function<void(CXProviderDelegate&)> work) {
    std::weak_ptr<CXCallSystem> weak = weak_from_this();
    platform::MainQueue::async([weak, work = std::move(work)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<CXProviderDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->providerDelegate_.lock();
        }
        if (delegate) work(*delegate);
    });
}

void CXCallSystem::changed(const CXCall& call) {
    std::weak_ptr<CXCallSystem> weak = weak_from_this();
    // The call is captured by value, so the observer sees it as it was at the change, even if it
    // was altered or removed since.
    platform::MainQueue::async([weak, call] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<CXCallObserverDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->observerDelegate_.lock();
        }
        if (delegate) delegate->callObserverCallChanged(call);
    });
}

// Test and set share one lock, so of two concurrent activations one goes on. A second call started
// while audio is active brings no second notice. Without an audio port the flag still changes and
// the delegate is still told.
void CXCallSystem::activateAudio() {
    {
        std::lock_guard lock(mutex_);
        if (audioActive_ || !activatesAudio_) return;
        audioActive_ = true;
    }
    if (audio_) (void)audio_->setActive(true);
    toProviderDelegate([](CXProviderDelegate& delegate) { delegate.providerDidActivateAudioSession(); });
}

void CXCallSystem::deactivateAudioIfIdle() {
    {
        std::lock_guard lock(mutex_);
        if (!audioActive_ || !calls_.empty()) return;
        audioActive_ = false;
    }
    if (audio_) (void)audio_->setActive(false);
    toProviderDelegate([](CXProviderDelegate& delegate) { delegate.providerDidDeactivateAudioSession(); });
}

}  // namespace app
