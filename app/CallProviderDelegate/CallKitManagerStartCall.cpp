// The provider-initiated outgoing call: the start-call action, the waits
// for audio and registration, the creation with retries and the start watch.

#include <cstdio>

#include "app/CallProviderDelegate/CallKitManager.h"
#include "app/CallProviderDelegate/CallProviderError.h"
#include "pjsipkit/SIPError.h"
#include "pjsipkit/calls/Call.h"
#include "pjsipkit/calls/CallInviteState.h"

namespace app {

namespace {

// Gives the duration as text for event metadata, with one decimal below a second and whole seconds
// from there on: 0.42 becomes "0.4", 3.7 becomes "4". Longer values lose their fraction, so they
// are too coarse for fine comparisons.
std::string callKitStartDuration(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, seconds < 1 ? "%.1f" : "%.0f", seconds);
    return text;
}

}  // namespace

// Entry of the outgoing chain: audio wait, waitForRegistration, createCall, initiateCall, then
// callCreated or callNotCreated. The steps are linked by callbacks, so this method returns long
// before the outcome is known. A handle that is neither generic nor a phone number, such as an
// e-mail address, is refused before the external-call flag is set, so that early return has
// nothing to undo.
void CallKitManager::perfomStartCallAction(std::shared_ptr<StartCallAction> action) {
    track(framework::EventTrackerEvent::outgoingStartCallAction, framework::EventTrackerFlag::no);
    const auto id = action->uuid.toString();
    log().infoLC("uuid: " + id);
    callReportDates_[action->callUUID] = now();
    log().warning("Execute CXStartCallAction " + id);
    if (action->handle.type != CXHandleType::generic && action->handle.type != CXHandleType::phoneNumber) {
        log().error("fail handle is not PhoneNumber provider(_:perfomStartCallAction:)  " + id);
        action->fail();
        publishError(CallProviderError::sip(sip::SIPError(sip::SIPError::Code::invalidNumberHandle)));
        return;
    }
    inBackground([](CallKitManager& self) { self.setupAudioSession(); });
    log().warning("Will start Call. Wait for Audio before starting Call. to " + action->handle.value + "  " + id);
    // Each outcome that ends the chain has to clear this flag again: the audio failure below, the
    // missing registration, callCreated and callNotCreated. A new early return after this point
    // needs the same reset.
    setExternalCallOnSIPLib(true);
    // The action is answered before audio, registration or the SIP call are known. From here on it
    // can no longer be failed, which is why later errors go through reportCallEnded with the
    // call's UUID instead of action->fail().
    action->fulfill();
    callHandlingViewModel_->currentProgress.send({OutgoingCallProgress::Kind::waitingForAudio});
    // The callbacks hold the manager weakly, so a pending wait does not keep it alive and ends
    // silently once it is gone. This needs a manager owned by a shared_ptr; otherwise lock()
    // yields null and the chain stops here without an error.
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    waitForAudioSession([weak, action, id](bool active) {
        auto self = weak.lock();
        if (!self) return;
        if (!active) {
            self->log().error("Audio Not active After Timeout. Fail StartCallAction. to " + action->handle.value + "  " + id);
            self->publishError(CallProviderError::couldNotActivateAudio());
            // Left open, the system would show a call that never starts and
            // the SIP layer would keep the forced external-call flag.
            self->reportCallEnded(action->callUUID, CXCallEndedReason::failed);
            self->setExternalCallOnSIPLib(false);
            return;
        }
        self->inBackground([action](CallKitManager& bg) { bg.waitForRegistration(action); });
    });
}

// Runs in the background after audio is active and hands over to createCall once the account is
// registered. Progress and the end report are posted to the main side because neither this method
// nor the SIP callback is started there.
void CallKitManager::waitForRegistration(std::shared_ptr<StartCallAction> action) {
    const auto id = action->uuid.toString();
    log().warning("Will Ensure Account Registration Status. " + id);
    onMain([](CallKitManager& self) {
        self.callHandlingViewModel_->currentProgress.send({OutgoingCallProgress::Kind::waitingForAccountRegistration});
    });
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    env_.sip->waitForRegisteredAccount(kRegistrationWait, [weak, action, id](bool registered) {
        auto self = weak.lock();
        if (!self) return;
        if (!registered) {
            self->publishError(CallProviderError::sip(sip::SIPError(sip::SIPError::Code::accountNotRegistered)));
            self->track(framework::EventTrackerEvent::outgoingCallErrorNoRegistration, framework::EventTrackerFlag::critical);
            self->log().warning("Account has no Registration " + id);
            self->log().error("No Registration of Account will report Failore of start call.  " + id);
            self->env_.removeIncomingCallNotification(action->callUUID);
            self->onMain([action](CallKitManager& main) { main.reportCallEnded(action->callUUID, CXCallEndedReason::failed); });
            self->onMain([](CallKitManager& main) { main.setExternalCallOnSIPLib(false); });
            return;
        }
        self->log().warning("Accout has Registration. " + id);
        self->log().warning("Starting Call to " + action->handle.value + "  " + id);
        self->createCall(action);
    });
}

// Starts the attempts on the main side and reports their outcome as one event. The start time is
// taken before that hop, so the duration covers the queueing, every retry and the pauses between
// them, not just the successful attempt.
void CallKitManager::createCall(std::shared_ptr<StartCallAction> action) {
    onMain([](CallKitManager& self) { self.callHandlingViewModel_->currentProgress.send({OutgoingCallProgress::Kind::callInit}); });
    const auto started = now();
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    onMain([action, started, weak](CallKitManager& self) {
        self.initiateCall(action->handle.value, action->callUUID, kCreationRetries, kCreationRetries,
                          [weak, action, started](sip::Result<CallPtr> result) {
                              auto me = weak.lock();
                              if (!me) return;
                              framework::EventMetadata metadata;
                              if (result) {
                                  metadata["duration"] = callKitStartDuration(
                                      std::chrono::duration<double>(me->now() - started).count());
                              } else {
                                  // On failure the duration field holds the word "error" instead
                                  // of a number, so a reader of this event must not parse it
                                  // blindly.
                                  metadata["error"] = result.error().localizedDescription();
                                  metadata["duration"] = "error";
                              }
                              me->track(framework::EventTrackerEvent::callInitFinished, framework::EventTrackerFlag::no,
                                        std::move(metadata));
                              if (result) me->callCreated(action, result.value());
                              else me->callNotCreated(action, result.error());
                          });
    });
}

// Makes one attempt and, on failure, schedules itself with one retry fewer. The completion runs on
// the main side, once, with the first success or the last error. The first attempt is not counted
// as a retry: with original 3, retries runs 3, 2, 1, 0, which makes four attempts.
void CallKitManager::initiateCall(const std::string& number, const sip::UUID& uuid, int retries, int original,
                                  std::function<void(sip::Result<CallPtr>)> completion) {
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    env_.sip->initiateCall(number, uuid, [weak, number, uuid, retries, original, completion](sip::Result<CallPtr> result) {
        auto self = weak.lock();
        if (!self) return;
        self->onMain([number, uuid, retries, original, completion, result](CallKitManager& main) {
            if (result) {
                main.callHandlingViewModel_->currentProgress.send({OutgoingCallProgress::Kind::callCreated});
                return completion(result);
            }
            // Numbers the failed attempt from 1: with original 3, retries 3 gives 1 and retries 0
            // gives 4. It is sent before the retry check, so the final failure shows up as
            // progress too.
            main.callHandlingViewModel_->currentProgress.send(OutgoingCallProgress::error(original - retries + 1));
            main.log().error("Error In Initiating Call: " + result.error().description());
            if (retries <= 0) return completion(result);
            main.after(kCreationRetryPause, [number, uuid, retries, original, completion](CallKitManager& later) {
                later.initiateCall(number, uuid, retries - 1, original, completion);
            });
        });
    });
}

// A created call is not yet a ringing one, so this arms the timeout and the start watch. The
// external-call flag is dropped right away, without waiting for the watch to finish.
void CallKitManager::callCreated(std::shared_ptr<StartCallAction> action, CallPtr call) {
    log().warning("call started. with call uuid: " + action->callUUID.toString() + " actionUUID: " + action->uuid.toString());
    onMain([call](CallKitManager& self) { self.startTimeout(call->uuid(), call->incoming()); });
    track(framework::EventTrackerEvent::outgoingSIPCallCreated, framework::EventTrackerFlag::no);
    // The deadline is fixed once as a point in time and passed unchanged through every round of
    // the watch; computing it anew per round would push it back forever. The cast turns fractional
    // seconds into the clock's own tick, as the parameter type requires.
    reportCallStartAction(action->callUUID, call,
                          now() + std::chrono::duration_cast<platform::Clock::duration>(
                                      std::chrono::duration<double>(kStartWatchDeadline)),
                          action->handle.value);
    setExternalCallOnSIPLib(false);
}

// Reached after the last retry has failed. The action was fulfilled long ago, so the call is
// closed by its UUID, and the error of the last attempt is the one published.
void CallKitManager::callNotCreated(std::shared_ptr<StartCallAction> action, const sip::SIPError& error) {
    log().error("fail CXStartCallAction No Call Created  " + action->uuid.toString() + " " + error.description());
    track(framework::EventTrackerEvent::outgoingCallErrorNoSIPCall, framework::EventTrackerFlag::critical);
    env_.removeIncomingCallNotification(action->callUUID);
    onMain([action](CallKitManager& self) { self.reportCallEnded(action->callUUID, CXCallEndedReason::failed); });
    setExternalCallOnSIPLib(false);
    publishError(CallProviderError::sip(error));
}

// Polls the invite state until the call is early, confirmed or disconnected, or the deadline
// passes. Each round waits one step first, then reads the state through the SIP worker and, if
// undecided, calls this method again from the main side. The deadline is tested only at the start
// of a round, so a timeout can be reported about a step late.
void CallKitManager::reportCallStartAction(const sip::UUID& callUUID, CallPtr call, platform::Clock::time_point maxTimeout,
                                           const std::string& number) {
    if (now() < maxTimeout) {
        after(kStartWatchStep, [callUUID, call, maxTimeout, number](CallKitManager& self) {
            std::weak_ptr<CallKitManager> weak = self.weak_from_this();
            self.env_.sip->onWorkerThreadWhenRunning([weak, callUUID, call, maxTimeout, number] {
                auto me = weak.lock();
                if (!me) return;
                me->log().warning("Will Check for reportCallStartAction");
                switch (call->inviteState()) {
                    // A call that is already over stops the watch without an error from here;
                    // reporting a timeout as well would describe the same call twice.
                    case sip::CallInviteState::disconnected:
                        me->log().error("Call already Disconnected. Will end Report Start Call Action observation");
                        return;
                    case sip::CallInviteState::confirmed:
                        me->log().warning("Call is Confirmed. will cancel error Timeout");
                        return;
                    case sip::CallInviteState::early:
                        me->log().warning("Call is Early. will cancel error Timeout");
                        return;
                    // Any other state, such as calling, means no sign of the far end yet, so
                    // another round follows with the same deadline.
                    default:
                        me->onMain([callUUID, call, maxTimeout, number](CallKitManager& main) {
                            main.reportCallStartAction(callUUID, call, maxTimeout, number);
                        });
                }
            });
        });
        return;
    }
    log().error(" Call is After timeout not in Starte early or Confirmed. Will report callUUID as failed");
    track(framework::EventTrackerEvent::outgoingCallErrorTimeout, framework::EventTrackerFlag::critical);
    env_.removeIncomingCallNotification(callUUID);
    onMain([callUUID](CallKitManager& self) { self.reportCallEnded(callUUID, CXCallEndedReason::failed); });
    // The call may still be under way on the SIP side, so it is hung up after being reported as
    // failed. The result is ignored because the outcome for the user is already settled.
    env_.sip->hangup(call, std::nullopt, [](bool) {});
    publishError(CallProviderError::timeout());
}

}  // namespace app
