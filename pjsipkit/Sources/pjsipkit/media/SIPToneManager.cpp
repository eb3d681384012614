/*
 * Plays the call waiting tone in bursts while an incoming call rings beside a connected one, and
 * the busy tone for a fixed time. Delays run through the environment's after, and each tone is
 * started or stopped through its onWorker. No timer is kept to cancel: a waiting series ends by
 * itself when the call's state no longer calls for another round.
 */
#include <pjsipkit/media/SIPToneManager.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/calls/Call.h>

namespace sip {

namespace {

SIPStack* sharedStack() {
    auto agent = SIPUserAgent::shared();
    return agent ? agent->stack() : nullptr;
}

}  // namespace

std::shared_ptr<SIPToneManager> SIPToneManager::shared() {
    static const auto manager = std::make_shared<SIPToneManager>(Environment{
        [](int index) {
            if (SIPStack* stack = sharedStack()) stack->playTone(index);
        },
        [](int index) {
            if (SIPStack* stack = sharedStack()) stack->stopTone(index);
        },
        [](std::function<void()> work) { SIPDispatch::shared().onWorkerThread(std::move(work)); },
        [](double seconds, std::function<void()> work) {
            if (seconds > 0) return Dispatch::sleepForBackground(seconds, std::move(work));
            Dispatch::background(std::move(work));
        }});
    return manager;
}

SIPToneManager::SIPToneManager(Environment environment) : environment_(std::move(environment)) {}

// A connect duration above 0 marks a connected call, exactly 0 on an incoming call a ringing one;
// the first ringing call is taken. Both kinds are needed: a single incoming call starts no call
// waiting tone.
void SIPToneManager::updateTone(const std::vector<std::shared_ptr<Call>>& calls) {
    bool connected = false;
    std::shared_ptr<Call> ringing;
    for (const auto& call : calls) {
        if (!call) continue;
        const double duration = call->connectDuration();
        if (duration > 0) connected = true;
        if (duration == 0 && call->incoming() && !ringing) ringing = call;
    }
    if (connected && ringing) playTone(true, ringing);
}

// The call must not be null, as the series reads its state after the first pause.
void SIPToneManager::playTone(bool first, std::shared_ptr<Call> call) { burst(environment_, first, std::move(call)); }

// The series keeps only its environment and the call: it may outlive the
// manager that started it.
void SIPToneManager::burst(Environment environment, bool first, std::shared_ptr<Call> call) {
    // Even the first step goes through after, so the caller isn't held up. The captured call stays
    // alive until the series ends.
    environment.after(0, [environment, first, call = std::move(call)] {
        environment.onWorker([environment] { environment.playTone(kCallWaitingTone); });
        environment.after(kBurstSeconds, [environment, first, call] {
            environment.onWorker([environment] { environment.stopTone(kCallWaitingTone); });
            environment.after(first ? kFirstPauseSeconds : kPauseSeconds, [environment, call] {
                environment.onWorker([environment, call] {
                    // The call's data is refreshed before its status decides on another round.
                    // Later rounds pass false and so use kPauseSeconds instead of
                    // kFirstPauseSeconds.
                    call->refreshInfos();
                    if (call->status() == kRingingStatus && !call->callEnded()) burst(environment, false, call);
                });
            });
        });
    });
}

void SIPToneManager::playBusyTone() {
    if (!SIPSettings::shared().autoPlayOnBelegt()) return;
    const Environment environment = environment_;
    environment.after(0, [environment] { environment.onWorker([environment] { environment.playTone(kBusyTone); }); });
    // The stop is timed from this call, not from the moment the tone starts, and runs on a copy of
    // the environment, so it doesn't need the manager to live on.
    environment.after(kBusySeconds,
                      [environment] { environment.onWorker([environment] { environment.stopTone(kBusyTone); }); });
}

}  // namespace sip
