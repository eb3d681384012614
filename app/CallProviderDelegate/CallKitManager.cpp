/*
 * Builds the call provider with its links and supervises the system's calls against the SIP layer.
 * Creation fills unset links, makes the provider, controller and transaction handler, then
 * attaches the delegates. The start time-out and the repeating check both ask the SIP side in the
 * background, come back to the main queue for the system's call list and the maps, and end stale
 * calls through reportCallEnded. Deferred work goes through after, onMain and inBackground, which
 * hold the manager weakly, so a pending timer does not keep it alive.
 */
#include "app/CallProviderDelegate/CallKitManager.h"

#include <algorithm>
#include <cmath>

#include "QVLogging/LoggerProvider.h"
#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/CallProviderDelegate/CallProviderError.h"
#include "framework/EventTracker/EventTracker.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/calls/Call.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// Timer constants are fractional seconds, while the queue takes steady-clock ticks; the cast cuts
// off anything finer than a tick. For example, 0.05 becomes 50 ms and 2.5 becomes 2500 ms.
std::chrono::steady_clock::duration callKitSeconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::shared_ptr<CallKitManager> CallKitManager::create(Environment environment) {
    // The constructor is private, so make_shared cannot reach it. The manager must be owned by a
    // shared_ptr before any timer or callback is set up, because weak_from_this yields an empty
    // pointer until then and the posted work would be dropped.
    auto manager = std::shared_ptr<CallKitManager>(new CallKitManager(std::move(environment)));
    // The delegates come last, so no callback meets a half-made manager.
    manager->provider_->setDelegate(manager);
    manager->callController_->callObserver().setDelegate(manager);
    return manager;
}

// The event logger is copied from env_, not from the parameter, which has already been moved from.
// This relies on env_ being declared before eventLogger_ in the class, since members are
// initialized in declaration order.
CallKitManager::CallKitManager(Environment environment)
    : env_(std::move(environment)), eventLogger_(env_.eventLogger) {
    // Unset links take the process's own; unset hooks do nothing.
    if (!env_.sip) env_.sip = makeSharedCallProviderSIPLink();
    if (!env_.callHandlingViewModel) env_.callHandlingViewModel = CallHandlingViewModel::shared();
    if (!env_.isDesktop) env_.isDesktop = [] { return true; };
    if (!env_.manualAudioHandling) {
        // The provisioning value is read at each call, not fixed at construction, so the audio
        // callbacks ask for it when they run.
        env_.manualAudioHandling = [] { return framework::SharedDefaults::shared().appProvisioningData.wrappedValue().mAudioH; };
    }
    if (!env_.removeIncomingCallNotification) env_.removeIncomingCallNotification = [](const sip::UUID&) {};
    if (!env_.handleCallEnded) env_.handleCallEnded = [] {};
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.background) env_.background = [](std::function<void()> work) { platform::GlobalQueue::async(std::move(work)); };
    if (!env_.track) {
        env_.track = [](framework::EventTrackerEvent event, framework::EventMetadata metadata, framework::EventTrackerFlag flag) {
            framework::EventTracker::trackEvent(event, metadata, flag);
        };
    }
    // The default runs the action at the start of a window only, so a repeat inside the window is
    // dropped and not postponed to its end.
    if (!env_.throttle) {
        env_.throttle = [](std::vector<std::string> keys, double seconds, std::function<void()> action) {
            qvrsimpleui::SimpleThrotteler::throttle(std::move(keys), seconds,
                                                    {qvrsimpleui::SimpleThrotteler::ActionTime::atStart}, std::move(action));
        };
    }
    callHandlingViewModel_ = env_.callHandlingViewModel;
    // These objects take their parts from env_, so they are made after the defaults are in place.
    // The provider and the call controller must share one system service, otherwise calls reported
    // to the one would not show up in the list read from the other.
    provider_ = std::make_shared<CXProvider>(env_.system, env_.configuration);
    callController_ = std::make_shared<CXCallController>(env_.system);
    transactionHandler_ = std::make_shared<TransactionHandler>(callController_, env_.logger);
}

CXProviderConfiguration CallKitManager::makeProviderConfiguration(std::optional<std::vector<std::uint8_t>> templatePNG,
                                                                  const framework::SharedDefaults& settings) {
    CXProviderConfiguration configuration;
    // Two calls in each of four groups allow up to eight calls. The pair limit fits
    // performGroupAction, which joins exactly two calls.
    configuration.maximumCallsPerCallGroup = 2;
    configuration.maximumCallGroups = 4;
    configuration.iconTemplateImageData = std::move(templatePNG);
    configuration.ringtoneSound = framework::fileName(settings.preferedRingtone.wrappedValue());
    configuration.supportedHandleTypes = {CXHandleType::phoneNumber, CXHandleType::generic};
    configuration.includesCallsInRecents = settings.includesCallsInRecents.wrappedValue();
    return configuration;
}

// Dates in callReportDates_ are subtracted from this value, so they must come from the same clock.
// Timers run on the main queue too, which keeps call ages and timer delays in step when the clock
// is driven by hand.
platform::Clock::time_point CallKitManager::now() const { return platform::MainQueue::clock()->now(); }

void CallKitManager::track(framework::EventTrackerEvent event, framework::EventTrackerFlag flag,
                           framework::EventMetadata metadata) const {
    env_.track(event, std::move(metadata), flag);
}

// Runs work on the main queue after the delay, or drops it without notice if the manager is gone
// by then. There is no handle for cancelling, so a caller that may change its mind has to capture
// a flag and test it inside work, as setAutomaticCallCheckTimer does.
void CallKitManager::after(double seconds, std::function<void(CallKitManager&)> work) {
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    platform::MainQueue::asyncAfter(callKitSeconds(seconds), [weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

// Posts the work even when the caller is already on the main queue, so statements after the call
// must not count on its effects. The manager is locked for as long as work runs and cannot be
// destroyed in the middle of it.
void CallKitManager::onMain(std::function<void(CallKitManager&)> work) {
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    platform::MainQueue::async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

// For SIP lookups that should not hold up the main queue. The work must not touch the maps or the
// timer flags directly; it goes back through onMain for those.
void CallKitManager::inBackground(std::function<void(CallKitManager&)> work) {
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    env_.background([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void CallKitManager::publishError(const CallProviderError& error) {
    callHandlingViewModel_->lastCallErrorMessage.send(framework::L10n::callStartErrorTryAgain() + "\n" +
                                                      error.localizedDescription());
}

// With force the flag is set even while the system lists no call yet; without it the flag follows
// the list, so zero calls clear it and one or more set it.
void CallKitManager::setExternalCallOnSIPLib(bool force) {
    const auto count = callController_->callObserver().calls().size();
    log().info("number of calls: " + std::to_string(count) + " force: " + (force ? "true" : "false"));
    env_.sip->setIsOneExternalCallRegistered(force || count > 0);
}

void CallKitManager::startTimeout(const sip::UUID& uuid, bool incoming) {
    const double timeout = incoming ? kIncomingStartTimeout : kOutgoingStartTimeout;
    // An entry stays after its timer has fired, so a UUID gets one time-out in the manager's
    // lifetime. A second request, even with the other direction and its different limit, leaves
    // the first timer as it is.
    if (callTimeoutTimer_.count(uuid)) {
        log().info("Do Not Start Timeout for Call.");
        return;
    }
    const auto seconds = std::to_string(static_cast<int>(timeout));
    log().info("Start Timeout for call to " + seconds + " seconds");
    log().error(" Starting Call Timeout to " + seconds);
    auto armed = std::make_shared<bool>(true);
    callTimeoutTimer_[uuid] = armed;
    after(timeout, [uuid, armed](CallKitManager& self) {
        *armed = false;
        self.startTimeoutFired(uuid);
    });
}

// Decides what an expired time-out means. A SIP call with a connect duration above zero is left
// alone, one still at zero is refreshed and then hung up, and a missing one is reported as ended
// if the system still lists it. A call that connected in time also comes through here, because the
// timer is not cancelled on connection.
void CallKitManager::startTimeoutFired(const sip::UUID& uuid) {
    log().error(" Checking Call Timeout");
    inBackground([uuid](CallKitManager& self) {
        std::weak_ptr<CallKitManager> weak = self.weak_from_this();
        self.env_.sip->call(uuid, [weak, uuid](CallPtr call) {
            auto me = weak.lock();
            if (!me) return;
            if (call && call->connectDuration() > 0) {
                me->log().warning("After Call Start Timeout the ConnectionTime is > 0. Call is Started. No Action Needed");
                return;
            }
            if (call) {
                // The stored duration may lag behind the SIP stack, so the call is refreshed on
                // the SIP worker and read a second time. Without this second look a call that has
                // just connected could be hung up.
                me->env_.sip->onWorkerThreadWhenRunning([weak, call] {
                    auto worker = weak.lock();
                    if (!worker) return;
                    worker->log().error(" After Timeout Calltime is 0 will Refresh Call before ending");
                    worker->env_.sip->refreshInfos(call);
                    if (call->connectDuration() > 0) {
                        worker->log().error(" After Refresh Call Duration is > 0");
                        return;
                    }
                    worker->log().error(" After Call Start Timeout the ConnectionTime is == 0. Will Hangup Call");
                    worker->env_.sip->hangup(call, std::nullopt, [](bool) {});
                });
                return;
            }
            // With no SIP call there is nothing to hang up, so only the system's entry can be
            // closed. The call list is read on the main queue, and a call that has already left it
            // is not reported again.
            me->onMain([uuid](CallKitManager& main) {
                const auto calls = main.callController_->callObserver().calls();
                const bool known = std::any_of(calls.begin(), calls.end(), [&](const CXCall& c) { return c.uuid == uuid; });
                if (!known) {
                    main.log().warning("After Call Timeout the call is no longer in queue. No Action Needed");
                    return;
                }
                main.track(framework::EventTrackerEvent::outgoingCallErrorMissingSIPCallAfterTimeout,
                           framework::EventTrackerFlag::critical);
                main.env_.removeIncomingCallNotification(uuid);
                main.reportCallEnded(uuid, CXCallEndedReason::remoteEnded);
            });
        });
    });
}

void CallKitManager::setAutomaticCallCheckTimer() {
    log().warning("set Automatic Call Check Timer to 2.5 Seconds.");
    // The earlier timer's block stays in the queue, so it is disarmed through the flag it shares
    // with checkCallTimer_. This leaves one live timer however often a check is requested; without
    // it each extra request would start another endless chain of checks.
    if (checkCallTimer_) *checkCallTimer_ = true;
    auto cancelled = std::make_shared<bool>(false);
    checkCallTimer_ = cancelled;
    after(kAutomaticCheckInterval, [cancelled](CallKitManager& self) {
        // The block keeps its own flag, so a newer timer stored in checkCallTimer_ does not revive
        // a cancelled one.
        if (*cancelled) return;
        self.automaticCallCheck(true);
    });
}

// Runs one round and arms the next. The timer is queued before the SIP lookup starts, so the chain
// goes on even if that lookup never answers, and runCallCheck can still cancel the new timer. A
// round started with false keeps going without calls; the timer's next round, 2.5 s later, passes
// true and may stop.
void CallKitManager::automaticCallCheck(bool allowCancelTimerOnMissingCall) {
    onMain([](CallKitManager& self) { self.setAutomaticCallCheckTimer(); });
    log().warning("automaticCallCheck");
    inBackground([allowCancelTimerOnMissingCall](CallKitManager& self) {
        // The flag counts the system's calls, read on the main queue.
        self.onMain([](CallKitManager& main) { main.setExternalCallOnSIPLib(false); });
        std::weak_ptr<CallKitManager> weak = self.weak_from_this();
        self.env_.sip->listAllCalls([weak, allowCancelTimerOnMissingCall](std::vector<CallPtr> sipCalls) {
            // The maps and the timer belong to the main queue: the check runs there.
            if (auto me = weak.lock()) {
                me->onMain([allowCancelTimerOnMissingCall, sipCalls = std::move(sipCalls)](CallKitManager& main) {
                    main.runCallCheck(allowCancelTimerOnMissingCall, sipCalls);
                });
            }
        });
    });
}

void CallKitManager::runCallCheck(bool allowCancelTimerOnMissingCall, std::vector<CallPtr> sipCalls) {
    // This is the loop's own copy of the list, so ending calls inside the loop does not disturb
    // the iteration.
    const auto systemCalls = callController_->callObserver().calls();
    // Both sides must be empty before the checks stop. A SIP call without a system call, or the
    // reverse, keeps the timer going.
    if (allowCancelTimerOnMissingCall && sipCalls.empty() && systemCalls.empty()) {
        log().warning("No SIP or Callkit Calls. Stop Checks.");
        if (checkCallTimer_) *checkCallTimer_ = true;
        checkCallTimer_.reset();
        return;
    }
    log().warning("Checking with " + std::to_string(sipCalls.size()) + " SIP Calls and " +
                  std::to_string(systemCalls.size()) + " Callkit Calls");
    auto text = [](bool value) { return value ? std::string("true") : std::string("false"); };
    for (const auto& cxCall : systemCalls) {
        log().warning("check for cxCall: Out: " + text(cxCall.outgoing) + " hold: " + text(cxCall.onHold) +
                      "  connected: " + text(cxCall.hasConnected) + " ended: " + text(cxCall.hasEnded));
        // A young call may not have its SIP counterpart yet, so it is spared for 15 s when
        // outgoing and 5 s when incoming. At an age of 8 s an outgoing call is skipped while an
        // incoming one is checked. A call without a recorded date is checked at once.
        if (auto date = callReportDates_.find(cxCall.uuid); date != callReportDates_.end()) {
            const double window = cxCall.outgoing ? kOutgoingCheckWindow : kIncomingCheckWindow;
            const auto age = std::chrono::duration<double>(now() - date->second).count();
            if (std::abs(age) < window) {
                log().warning("Will not Check call " + cxCall.description() + " because call was initiated withing " +
                              std::to_string(static_cast<int>(window)));
                continue;
            }
        }
        const auto uuidText = cxCall.uuid.toString();
        // Matching goes by the UUID's text, and null entries in the SIP list are passed over.
        const auto sipCall = std::find_if(sipCalls.begin(), sipCalls.end(),
                                          [&](const CallPtr& c) { return c && c->uuid().toString() == uuidText; });
        // The SIP call still exists here, so the end reason can be derived from it. When no SIP
        // call is found there is nothing to ask, and remoteEnded is used.
        if (sipCall != sipCalls.end() && (*sipCall)->callEnded()) {
            log().warning("automaticCallCheck: Report Call Ended. SIP Call is Ended.: " + uuidText);
            const auto reason = callKitEndReason(**sipCall, log());
            track(cxCall.outgoing ? framework::EventTrackerEvent::outgoingCallErrorEndedCallInCallCheck
                                  : framework::EventTrackerEvent::incomingCallEndedCallInCallCheck,
                  framework::EventTrackerFlag::critical);
            env_.removeIncomingCallNotification(cxCall.uuid);
            reportCallEnded(cxCall.uuid, reason);
        } else if (sipCall != sipCalls.end()) {
            log().warning("Call SIP-Call is Active.");
        } else {
            log().warning("automaticCallCheck: Report Call Ended - NO Sip Call Found: " + uuidText);
            track(cxCall.outgoing ? framework::EventTrackerEvent::outgoingCallErrorNoCallInCallCheck
                                  : framework::EventTrackerEvent::incomingCallErrorNoCallInCallCheck,
                  framework::EventTrackerFlag::critical);
            env_.removeIncomingCallNotification(cxCall.uuid);
            reportCallEnded(cxCall.uuid, CXCallEndedReason::remoteEnded);
            // The system's calls are counted again right after the report, so the SIP flag need
            // not wait for the next round.
            setExternalCallOnSIPLib(false);
        }
    }
}

// Logs the system's view of the call, then passes the end to the provider and the event logger
// through the throttle. The automatic check can ask again every 2.5 s while the system still lists
// the call, so requests at 0, 2.5, 5 and 7.5 s lead to one report.
void CallKitManager::reportCallEnded(const sip::UUID& uuid, CXCallEndedReason reason) {
    const auto calls = callController_->callObserver().calls();
    std::string current = "none";
    std::string all = "[";
    for (const auto& call : calls) {
        if (call.uuid == uuid) current = call.description();
        all += (all.size() > 1 ? ", " : "") + call.uuid.toString();
    }
    all += "]";
    const auto reasonText = description(reason);
    log().warning("try report call " + uuid.toString() + " ended with reason " + reasonText + " current Call: " + current +
                  " allcalls. " + all);
    const auto line = "Will try (throttled to 10 sec) to Report Call. " + uuid.toString() + " reason: " + reasonText;
    log().warning(line);
    std::weak_ptr<CallKitManager> weak = weak_from_this();
    // The UUID is among the keys so that ending one call does not hold back the report for
    // another. The end date is taken from the system clock when the action runs, not from the main
    // queue's clock.
    env_.throttle({"reportCallEnded", uuid.toString()}, kReportThrottle, [weak, uuid, reason, line, reasonText] {
        auto self = weak.lock();
        if (!self) return;
        self->log().warning(line + " [execute]");
        self->log().info("report Call Endend " + uuid.toString() + " to provider");
        self->provider_->reportCall(uuid, std::chrono::system_clock::now(), reason);
        if (self->eventLogger_) self->eventLogger_->callEnded(uuid, reasonText);
    });
    // This hook lies outside the throttle and runs at every request, including those whose report
    // is dropped.
    if (env_.handleCallEnded) env_.handleCallEnded();
}

void CallKitManager::callObserverCallChanged(const CXCall& call) {
    log().warning("callObserver: " + callController_->callObserver().description() + " callChanged " + call.description() +
                  ") CXCalls");
}

}  // namespace app
