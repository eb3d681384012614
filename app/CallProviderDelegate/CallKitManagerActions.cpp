// The provider delegate's side of the call provider: the call actions the
// system hands over, carried out on the SIP layer, and the audio session.

#include <chrono>

#include "app/CallProviderDelegate/CallKitManager.h"
#include "pjsipkit/calls/Call.h"
#include "pjsipkit/media/AudioSessionPort.h"
#include "platform/MainQueue.h"

namespace app {

namespace {
std::string callKitActionBool(bool value) { return value ? "true" : "false"; }
}  // namespace

// Wraps the system's action in the matching typed action together with the transaction handler,
// then passes it to its perform method. Each of those methods has to fulfill or fail the action,
// often from a later callback, so the wrapper is shared and captured along the way. The action
// must not be null: a null pointer fails every cast and is dereferenced in the last branch.
void CallKitManager::providerPerform(const std::shared_ptr<CXAction>& action) {
    const auto& handler = transactionHandler_;
    if (auto start = std::dynamic_pointer_cast<CXStartCallAction>(action)) {
        perfomStartCallAction(std::make_shared<StartCallAction>(start, handler));
    } else if (auto answer = std::dynamic_pointer_cast<CXAnswerCallAction>(action)) {
        performAnswerCallAction(std::make_shared<AnswerCallAction>(answer, handler));
    } else if (auto end = std::dynamic_pointer_cast<CXEndCallAction>(action)) {
        performCallEndAction(std::make_shared<EndCallAction>(end, handler));
    } else if (auto held = std::dynamic_pointer_cast<CXSetHeldCallAction>(action)) {
        performSetHeldAction(std::make_shared<SetHeldCallAction>(held, handler));
    } else if (auto muted = std::dynamic_pointer_cast<CXSetMutedCallAction>(action)) {
        performMuteAction(std::make_shared<SetMutedCallAction>(muted, handler));
    } else if (auto group = std::dynamic_pointer_cast<CXSetGroupCallAction>(action)) {
        performGroupAction(std::make_shared<SetGroupCallAction>(group, handler));
    } else if (auto dtmf = std::dynamic_pointer_cast<CXPlayDTMFCallAction>(action)) {
        performDTMFAction(std::make_shared<PlayDTMFCallAction>(dtmf, handler));
    } else {
        // No other kind exists; an unknown one must still be completed.
        log().error("unknown provider action " + action->description());
        action->fail();
    }
}

// Asks the SIP link in the background and hands the result to completion on the main queue, so
// callers may touch the manager's state there. Completion gets null once retrying is over. If the
// manager is destroyed meanwhile, completion does not run at all.
void CallKitManager::findCall(const sip::UUID& uuid, std::function<void(CallKitManager&, CallPtr)> completion) {
    inBackground([uuid, completion = std::move(completion)](CallKitManager& self) {
        std::weak_ptr<CallKitManager> weak = self.weak_from_this();
        self.env_.sip->call(uuid, [weak, uuid, completion](CallPtr call) {
            auto me = weak.lock();
            if (!me) return;
            me->onMain([uuid, completion, call](CallKitManager& main) {
                if (call) return completion(main, call);
                const auto date = main.callReportDates_.find(uuid);
                // A UUID without a recorded date counts as infinitely old, so a failed lookup is
                // final at once. With a date 1 s in the past the search goes on for about 4 s
                // more, since the age is measured anew after each miss.
                const auto age = date == main.callReportDates_.end()
                                     ? std::chrono::duration<double>::max()
                                     : std::chrono::duration<double>(main.now() - date->second);
                if (age.count() < kLookupRetryWindow) {
                    // The retry goes through a timer and a fresh lookup, which leaves the main
                    // queue free between attempts.
                    main.after(kLookupRetryPause, [uuid, completion](CallKitManager& again) { again.findCall(uuid, completion); });
                } else {
                    completion(main, nullptr);
                }
            });
        });
    });
}

// Looks at the flag every 0.05 s by posting itself again instead of blocking. The activation
// callback arrives on the same main queue, so a blocking wait would keep out the very event it
// waits for. The first look comes after one step, even if the session is already active, so
// completion never runs inside the caller.
void CallKitManager::pollAudio(platform::Clock::time_point limit, std::function<void(bool)> completion) {
    after(kAudioPollStep, [limit, completion = std::move(completion)](CallKitManager& self) {
        if (self.audioActive_ || self.now() >= limit) return completion(self.audioActive_);
        self.pollAudio(limit, completion);
    });
}

void CallKitManager::waitForAudioSession(std::function<void(bool)> completion) {
    const bool desktop = env_.isDesktop && env_.isDesktop();
    // The limit is fixed once and handed along, so the repeated steps do not extend it. On the
    // desktop 0.3 s gives about six looks, elsewhere 5 s gives about a hundred.
    const auto limit = now() + std::chrono::duration_cast<platform::Clock::duration>(
                                   std::chrono::duration<double>(desktop ? kDesktopAudioWait : kAudioWait));
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    pollAudio(limit, [weak, desktop, completion = std::move(completion)](bool active) {
        auto self = weak.lock();
        // Off the desktop the flag's state at the end of the wait is the answer. On the desktop
        // the session is switched on here when no activation came in time, and the result of that
        // attempt is passed on.
        if (!self || !desktop) return completion(active);
        self->log().infoLC(std::string("audio session is already active ") + callKitActionBool(active));
        completion(active ? true : self->enableAudioSession());
    });
}

// A missing audio session counts as success, so a program without one is not held up. audioActive_
// is left as it is here; it follows the provider's activate and deactivate callbacks.
bool CallKitManager::enableAudioSession() {
    auto activated = env_.audioSession ? env_.audioSession->setActive(true) : sip::Result<void>::success();
    if (activated) {
        log().info("audio session was activated");
        return true;
    }
    log().errorLC("audio session could not be activated: " + activated.error().description());
    return false;
}

// Each setting is applied on its own: a failure is logged and the next one is still tried. Without
// an audio session there is nothing to set.
void CallKitManager::setupAudioSession() {
    if (!env_.audioSession) return;
    constexpr unsigned kBluetoothA2DPAirPlay = 0x64;
    if (auto r = env_.audioSession->setCategory("AVAudioSessionCategoryPlayAndRecord", "AVAudioSessionModeVoiceChat",
                                                kBluetoothA2DPAirPlay);
        !r)
        log().error("Error in Setup of AudioSession (Category) " + r.error().description());
    // A buffer of 0.005 s at 44100 samples per second holds about 220 samples. Both values are
    // preferences, so the session may settle on others.
    if (auto r = env_.audioSession->setPreferredIOBufferDuration(0.005); !r)
        log().error("Error in Setup of AudioSession (IOBuffer) " + r.error().description());
    if (auto r = env_.audioSession->setPreferredSampleRate(44100); !r)
        log().error("Error in Setup of AudioSession (SampleRate) " + r.error().description());
}

// The flag is set whether or not audio is handled manually, because pollAudio waits for it in both
// cases. The SIP side's audio is started from here only when manual handling is on.
void CallKitManager::providerDidActivateAudioSession() {
    audioActive_ = true;
    log().warning("CallKitManager: did Activeate Audio Session");
    if (env_.manualAudioHandling && env_.manualAudioHandling()) {
        log().info("WIll start audio in pj");
        env_.sip->startAudioIfNeeded(__func__, __FILE__, __LINE__);
    } else {
        log().error("Do Not Start Audio Manually. Feature Disabled");
    }
}

// The flag is cleared before the SIP audio stops, so a wait that begins afterwards looks for a new
// activation.
void CallKitManager::providerDidDeactivateAudioSession() {
    log().warning("did DEActiveate Audio Session");
    audioActive_ = false;
    if (env_.manualAudioHandling && env_.manualAudioHandling()) {
        env_.sip->stopAudio();
    } else {
        log().error(" Do not Stop Audio Manually. Feature Disabled");
    }
}

// After a provider reset the system no longer keeps its earlier calls, so the SIP calls are hung
// up to match. No completion is passed, and no single end is reported to the provider from here.
void CallKitManager::providerDidReset() {
    log().warning("provide did reset");
    env_.sip->hangupAllCalls(nullptr);
}

void CallKitManager::providerDidBegin() { log().warning("provide did begin"); }

// Writes a log line only. The action is not completed here, and SIP work already begun for it is
// not cancelled.
void CallKitManager::providerTimedOutPerforming(const CXAction& action) {
    log().warning("provider(_ provider: CXProvider, timedOutPerforming action: " + action.uuid().toString() + " " +
                  action.description());
}

// Finds the SIP call, fulfills the action, waits for audio and only then answers. The
// incoming-call notification is removed first, so it goes away even when the lookup takes several
// tries or fails.
void CallKitManager::performAnswerCallAction(std::shared_ptr<AnswerCallAction> action) {
    env_.removeIncomingCallNotification(action->callUUID);
    log().infoLC("uuid: " + action->uuid.toString());
    if (eventLogger_) eventLogger_->callAnswered(action->callUUID);
    log().warning("Execute CXAnswerCallAction action: " + action->uuid.toString());
    findCall(action->callUUID, [action](CallKitManager& self, CallPtr call) {
        const auto id = action->uuid.toString();
        if (!call) {
            self.log().error(" fail  CXAnswerCallAction provider(_:performAnswerCallAction:) action: " + id);
            return action->fail();
        }
        // The system activates the audio session only after the answer action is fulfilled.
        // Waiting for audio before this line would use up the whole time limit without an
        // activation.
        action->fulfill();
        self.log().warning("will wait for Audio Session in Answer Callaction: " + id + " ");
        // The call is answered even when active is false, so a late or failed activation does not
        // leave the caller ringing. The SIP call is held strongly during the wait, the manager
        // only weakly.
        self.waitForAudioSession([action, call, id, weak = self.weak_from_this()](bool active) {
            auto me = weak.lock();
            if (!me) return;
            me->log().warning("answer call with AudioSession Active: " + callKitActionBool(active) + " action: " + id);
            me->inBackground([call, id](CallKitManager& bg) {
                std::weak_ptr<CallKitManager> answerer = bg.weak_from_this();
                // The action has been fulfilled by now, so the result of answering is only logged
                // and no longer changes what the system was told.
                bg.env_.sip->answer(call, [answerer, id](sip::Result<void> result) {
                    if (auto done = answerer.lock())
                        done->log().warning("Did Answer Call with success: " + callKitActionBool(result.ok()) + " action: " + id);
                });
            });
        });
    });
}

void CallKitManager::performCallEndAction(std::shared_ptr<EndCallAction> action) {
    env_.removeIncomingCallNotification(action->callUUID);
    log().infoLC("uuid " + action->uuid.toString());
    track(framework::EventTrackerEvent::callEndedLocal, framework::EventTrackerFlag::no);
    findCall(action->callUUID, [action](CallKitManager& self, CallPtr call) {
        const auto id = action->uuid.toString();
        if (call) {
            self.log().warning("found Call. will hangup Call " + id);
            if (self.eventLogger_) self.eventLogger_->callEnded(action->callUUID, "Hangup");
            // The hangup is only started here; its result is ignored and the action is fulfilled
            // at once, so the system need not wait for the SIP exchange.
            self.env_.sip->hangup(call, std::nullopt, [](bool) {});
            action->fulfill();
        } else {
            self.log().error(" fail  CXEndCallAction provider(_:performCallEndAction:)  action " + id);
            action->fail();
        }
        // Runs after a failed lookup as well, so the phone state is brought up to date even when
        // no SIP call was left to hang up.
        if (self.env_.handleCallEnded) self.env_.handleCallEnded();
    });
}

// Holding and resuming complete the action at opposite ends. A hold is fulfilled once the SIP
// request has finished, whereas a resume is fulfilled first, because the audio it needs comes only
// after that.
void CallKitManager::performSetHeldAction(std::shared_ptr<SetHeldCallAction> action) {
    const auto id = action->uuid.toString();
    log().infoLC("uuid: " + id + " isOnHold: " + callKitActionBool(action->isOnHold));
    log().infoLC("execute action");
    findCall(action->callUUID, [action, id](CallKitManager& self, CallPtr call) {
        if (!call) {
            self.log().error(" fail  CXSetHeldCallAction provider(_:performSetHeldAction:)");
            return action->fail();
        }
        self.log().warning("found Call. will set Call hold " + id + " CXSetHeldCallAction to " +
                           callKitActionBool(action->isOnHold));
        self.onMain([action, call, id](CallKitManager& main) {
            // A request for the state the call is already in is fulfilled without any SIP traffic.
            // The system gets its answer, and the other side sees no needless renegotiation.
            if (call->isHeldLocally() == action->isOnHold) {
                main.log().error("Trying to set call " + call->uuid().toString() + " to " +
                                 callKitActionBool(action->isOnHold) + " but is already");
                return action->fulfill();
            }
            std::weak_ptr<CallKitManager> weak = main.weak_from_this();
            if (action->isOnHold) {
                // The action is fulfilled whatever the result, and even when the manager is gone,
                // so the system is not left waiting. A failed hold shows up in the log alone.
                main.env_.sip->hold(call, [weak, action, id](sip::Result<void> result) {
                    auto me = weak.lock();
                    if (!me) return action->fulfill();
                    me->log().info("did hold with " + callKitActionBool(result.ok()));
                    me->log().info("will fullfill action CXSetHeldCallAction");
                    action->fulfill();
                    me->callHandlingViewModel_->filterCalls(false);
                    me->log().warning("did Toggle with success: " + callKitActionBool(result.ok()) + " " + id +
                                      " CXSetHeldCallAction");
                });
                main.log().info("Call hold state: " + callKitActionBool(call->isHold()));
                // The state read just above may still be the old one, as the hold has only been
                // requested. Two seconds later the call is refreshed on the SIP worker and its
                // state logged again; nothing else depends on this.
                main.after(2, [call](CallKitManager& later) {
                    std::weak_ptr<CallKitManager> worker = later.weak_from_this();
                    later.env_.sip->onWorkerThreadWhenRunning([worker, call] {
                        auto me = worker.lock();
                        if (!me) return;
                        me->env_.sip->refreshInfos(call);
                        me->log().info("Call hold state: " + callKitActionBool(call->isHold()));
                    });
                });
                return;
            }
            main.log().warning("Will Unhold. fullfull action for audio session to get activated.");
            action->fulfill();
            // The call is resumed whether or not the session became active. The call list is
            // filtered anew only after the SIP side has answered.
            main.waitForAudioSession([weak, call, id](bool active) {
                auto me = weak.lock();
                if (!me) return;
                me->log().info("audio Active: " + callKitActionBool(active) + " CXSetHeldCallAction in unhold");
                me->env_.sip->unhold(call, false, [weak, id](sip::Result<void> result) {
                    auto done = weak.lock();
                    if (!done) return;
                    done->log().info("will fullfill action CXSetHeldCallAction");
                    done->callHandlingViewModel_->filterCalls(false);
                    done->log().warning("did unhold with success: " + callKitActionBool(result.ok()) + " " + id +
                                        " CXSetHeldCallAction");
                });
            });
        });
    });
}

// Muting is set on the SIP link as a whole and names no call, so there is no lookup and the action
// cannot fail here. The work is queued on the main queue, and the action is fulfilled right after
// the switch.
void CallKitManager::performMuteAction(std::shared_ptr<SetMutedCallAction> action) {
    log().info(".");
    log().warning("Execute CXSetMutedCallAction " + action->uuid.toString());
    onMain([action](CallKitManager& self) {
        self.env_.sip->setMute(action->isMuted);
        self.log().warning("Did Toggle mute " + action->uuid.toString());
        action->fulfill();
    });
}

void CallKitManager::performDTMFAction(std::shared_ptr<PlayDTMFCallAction> action) {
    log().warning("CXPlayDTMFCallAction " + action->uuid.toString() + " " + action->description() + " ");
    findCall(action->callUUID, [action](CallKitManager& self, CallPtr call) {
        if (!call) {
            self.log().error(" fail CXPlayDTMFCallAction  provider(_:performAction:)");
            return action->fail();
        }
        // All digits go out in one request, and the action is fulfilled when it completes, whether
        // or not sending worked. Only a missing call makes it fail.
        self.env_.sip->sendDTMF(call, action->digits, false, [action](sip::Result<void>) { action->fulfill(); });
    });
}

void CallKitManager::performGroupAction(std::shared_ptr<SetGroupCallAction> action) {
    log().warning("Execute CXSetGroupCallAction");
    // Static storage lets the nested lambdas below use the text without capturing it.
    static constexpr const char* kFailed = " fail  CXSetGroupCallAction provider(_:performAction:)";
    // In CallKit a group action without a partner asks for the call to leave its group. That
    // request is failed here, and the check also guards the dereference of the optional further
    // down.
    if (!action->callUUIDToGroupWith) {
        log().error(kFailed);
        return action->fail();
    }
    // The lookups run one after the other, and the second starts even if the first found nothing.
    // Retry times can therefore add up before the action fails.
    findCall(action->callUUID, [action](CallKitManager& self, CallPtr first) {
        self.findCall(*action->callUUIDToGroupWith, [action, first](CallKitManager& main, CallPtr second) {
            if (!first || !second) {
                main.log().error(kFailed);
                return action->fail();
            }
            // Unlike hold and DTMF, the SIP result decides here: the action fails if the
            // conference could not be formed, so the system does not show a group that does not
            // exist.
            main.env_.sip->unHoldCallsAndAddToConference(first, second, [action](sip::Result<void> result) {
                if (result.ok()) action->fulfill();
                else action->fail();
            });
        });
    });
}

}  // namespace app
