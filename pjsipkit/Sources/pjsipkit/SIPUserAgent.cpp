/*
 * Owns the SIP engine and takes it through start, restart and shutdown. A restart request passes
 * the under-way flag in SIPRuntimeManager, loads the STUN text, marks the accounts and queues
 * startBody() on the SIP worker, which destroys the old engine, fills a configuration from the
 * settings and starts a new one. The result comes back through the completion, and the accounts
 * are then added again from a background block. stack_ is touched just in work handed to
 * SIPDispatch, so it has no lock of its own. While the engine runs, its transport reports come in
 * through onTransportState() and go on to the transport manager.
 */
#include <pjsipkit/SIPUserAgent.h>

#include <pjsipkit/Dispatch.h>
#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>
#include <pjsipkit/UUID.h>

#include "LinphoneStack.h"

#include <platform/DefaultsSuite.h>
#include <platform/MainQueue.h>
#include <platform/SystemClock.h>

#include <cstdio>

namespace sip {

namespace {

// Stands in lastRestartInterval_ until the first restart stores a time. It is stored and compared
// as it is, never computed, so the exact == on a double holds.
constexpr double kNever = -1.0;
// A restart begun at 100 s still blocks a request at 110 s, since the test is "greater than"; a
// request at 110.5 s resets the flag and starts anew.
constexpr double kStaleStartSeconds = 10.0;
constexpr double kRestartBackgroundTaskSeconds = 15.0;

// May return null, so callers test it, and then the manager they want, before use.
std::shared_ptr<const SIPServiceManager> registry() { return SIPServiceManager::shared(); }

// The core's lines go through the log manager with engine levels.
void logLine(std::int32_t level, const std::string& text) {
    auto r = registry();
    if (r && r->logManager()) {
        r->logManager()->logMessage(text, level);
    } else {
        // With no log manager to take the line, it still reaches the shared logger, with the
        // engine level mapped to the logger's own scale.
        SIPLogger::shared().log(sipLogLevelForStackLevel(level), [&] { return text; }, "", "pj", __LINE__);
    }
}

// Guards both the shared options and the shared agent pointer below.
std::mutex sharedMutex;
SIPUserAgent::Options& sharedOptions() {
    static SIPUserAgent::Options options;
    return options;
}
std::shared_ptr<SIPUserAgent>& sharedAgent() {
    // The pointer is never deleted, so no static destructor drops the agent at exit while other
    // threads may still use it.
    static auto* agent = new std::shared_ptr<SIPUserAgent>();
    return *agent;
}

}  // namespace

std::shared_ptr<SIPUserAgent> SIPUserAgent::shared() {
    std::lock_guard lock(sharedMutex);
    // create() runs with sharedMutex held, and std::mutex is not recursive: nothing it calls on
    // this thread may come back to shared(), sharedExists() or configureShared().
    if (!sharedAgent()) sharedAgent() = create(sharedOptions());
    return sharedAgent();
}

// Asks without creating, unlike shared().
bool SIPUserAgent::sharedExists() {
    std::lock_guard lock(sharedMutex);
    return sharedAgent() != nullptr;
}

// Has an effect just before the first shared(): the options are read when the agent is created,
// and an existing agent keeps those it was built with.
void SIPUserAgent::configureShared(Options options) {
    std::lock_guard lock(sharedMutex);
    sharedOptions() = std::move(options);
}

std::shared_ptr<SIPUserAgent> SIPUserAgent::create(Options options) {
    // The agent must belong to a shared_ptr before scheduleFirstStart() runs, because
    // weak_from_this() gives an empty pointer until then and the start would silently not happen.
    std::shared_ptr<SIPUserAgent> agent(new SIPUserAgent(std::move(options)));
    auto r = registry();
    const std::int64_t level = agent->readLogLevel();
    // readLogLevel() gives 0 for a missing key as well as for a stored 0, so 0 counts as "not set"
    // and becomes 4. startBody() applies the saved level once the engine is up.
    if (r && r->logManager()) r->logManager()->setSavedLogLevel(level == 0 ? 4 : static_cast<std::int32_t>(level));
    SIPDispatch::shared().createWorkerThread();
    logLine(4, "Shuold init Voip Registration");
    if (r && r->pushManager()) r->pushManager()->registerForVoIPPush();
    if (agent->options_.startAutomatically) agent->scheduleFirstStart();
    return agent;
}

// Fills in a clock and an engine factory when none are given, so now() and startBody() use them
// without a check.
SIPUserAgent::SIPUserAgent(Options options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = platform::SystemClock::shared();
    if (!options_.stackFactory) {
        options_.stackFactory = [] { return std::make_unique<LinphoneStack>(LinphoneStack::Options{}); };
    }
    lastRestartInterval_.store(kNever);
}

SIPUserAgent::~SIPUserAgent() = default;

double SIPUserAgent::now() const {
    return std::chrono::duration<double>(options_.clock->now().time_since_epoch()).count();
}

std::int64_t SIPUserAgent::readLogLevel() const {
    auto suite = options_.defaults ? options_.defaults : platform::DefaultsSuite::standard();
    return suite ? suite->integer(kLogLevelKey).value_or(0) : 0;
}

// The delayed blocks hold a weak pointer, so a pending first start does not keep the agent alive;
// if it is gone by then, nothing is started.
void SIPUserAgent::scheduleFirstStart() {
    std::weak_ptr<SIPUserAgent> weak = weak_from_this();
    Dispatch::sleepForBackground(0.1, [weak] {
        SIPDispatch::async([weak] {
            auto self = weak.lock();
            if (!self) return;
            // With the flag cleared, startBody() skips its teardown on this first start unless
            // stack_ is already set.
            SIPRuntimeManager::setAppRunning(false);
            logLine(4, "PJR: Will now Start PJSUA for the first Time.");
            self->restartProcessOfPjsua([](Result<void> result) {
                if (result) logLine(4, "PJR: Did Start PJSUA for the first Time.");
            });
        });
    });
}

Result<void> SIPUserAgent::validatePJSUAStarted() { return SIPRuntimeManager::ensureStarted(); }

// Hands the completion on to one of three places: the runtime manager when a restart is already
// under way, the failure branch of the start, or the end of re-adding the accounts.
void SIPUserAgent::restartProcessOfPjsua(StartCompletion completion) {
    // Calling an empty std::function throws, so a missing completion is replaced by one that does
    // nothing.
    if (!completion) completion = [](Result<void>) {};
    if (SIPRuntimeManager::restartUnderWay()) {
        const double last = lastRestartInterval_.load();
        // kNever here means the flag was set without this agent having stored a start time; with
        // no age to judge, it is treated as timed out.
        if (last == kNever || now() - last > kStaleStartSeconds) {
            logLine(2, "PJR: Restart in Progress but timed out. Will reset Value");
            SIPRuntimeManager::setRestartUnderWay(false);
        }
    }
    // Read again because the block above may just have cleared the flag.
    if (SIPRuntimeManager::restartUnderWay()) {
        logLine(3, "PJR: Called BUt Already in Progress. Will Wait to Call Completion");
        SIPRuntimeManager::runWhenRunning(std::move(completion));
        return;
    }
    SIPRuntimeManager::setRestartUnderWay(true);
    // The time is stored next to the flag so that a later request can tell a start still in
    // progress from one that got stuck.
    lastRestartInterval_.store(now());
    logLine(4, "PJR: Start Process.");
    logLine(4, "PJR: Will Start Background Task for Restart");
    Dispatch::main([] {
        auto r = registry();
        if (!r || !r->runtimeManager()) return;
        // A fresh identifier per restart keeps the delayed stop below from ending the background
        // task of a later restart.
        const std::string identifier = "SIPRestart-" + UUID::random().toString();
        r->runtimeManager()->startBackgroundTask(identifier);
        std::weak_ptr<CoreSIPRuntimeManager> weak = r->runtimeManager();
        // The task ends after a fixed 15 s whether or not the start has finished by then.
        Dispatch::sleepForMain(kRestartBackgroundTaskSeconds, [weak, identifier] {
            if (auto runtime = weak.lock()) runtime->stopBackgroundTask(identifier);
        });
    });
    auto r = registry();
    const std::string stun = r && r->stunManager() ? r->stunManager()->loadStun() : std::string();
    logLine(4, "PJR: Did Load Stun.");
    // Has to come before the start, which destroys the old engine. The marks are dropped again if
    // the start fails, and on success the accounts are added back.
    if (auto accounts = r ? r->accountManager() : nullptr) accounts->markAccountsForRestart();
    logLine(4, "PJR: Will Start PJSUA.");
    pjsuaStartWithStunName(stun, [completion = std::move(completion)](Result<void> result) mutable {
        if (!result) {
            if (auto r = registry(); r && r->accountManager()) r->accountManager()->forgetAccountsMarkedForRestart();
            completion(std::move(result));
            return;
        }
        logLine(4, "PJR: Did Start PJSUA.");
        // This callback runs on the worker inside startBody(), which has yet to set the running
        // flag and clear the restart flag. Moving the accounts to a background block lets
        // startBody() go on to do so.
        Dispatch::background([completion = std::move(completion)]() mutable {
            logLine(4, "PJR: READDING ACCOUNTs.");
            auto r = registry();
            auto accounts = r ? r->accountManager() : nullptr;
            if (accounts && accounts->numberOfAccounts() > 0) {
                // From here the completion belongs to the account manager's callback, so the
                // caller hears of success when that callback runs, not when the engine is up.
                accounts->reAddAllAccountsAfterRestart(
                    [completion = std::move(completion)]() mutable { completion(Result<void>::success()); });
                logLine(4, "PJR: COMPLETE But Waiting possible wait for Account Feedback");
            } else {
                logLine(4, "PJR: No Accounts in List. Will Call Completion.");
                completion(Result<void>::success());
            }
        });
    });
}

void SIPUserAgent::pjsuaStartWithStunName(const std::string& stunHost, StartCompletion completion) {
    logLine(4, "Start Process Begins.");
    // Set here too, for a start that does not come through restartProcessOfPjsua(); startBody()
    // clears it on success and on failure.
    SIPRuntimeManager::setRestartUnderWay(true);
    // The strong pointer keeps the agent alive until the queued start has run.
    std::shared_ptr<SIPUserAgent> self = shared_from_this();
    SIPDispatch::async([self, stunHost, completion = std::move(completion)] {
        self->startBody(stunHost, completion);
    });
}

// Runs on the SIP worker. The completion is called once, on either outcome, before the restart
// flag is cleared.
void SIPUserAgent::startBody(const std::string& stunHost, const StartCompletion& completion) {
    auto r = registry();
    // Either sign is enough: stack_ can be set while the flag is false, and the flag can be true
    // with no stack_, hence the separate null test below.
    if (SIPRuntimeManager::appRunning() || stack_) {
        logLine(4, "PJR: Destroy PJSUA");
        if (stack_) stack_->destroy();
        stack_.reset();
        // The iterate callbacks hold a raw pointer to the engine just destroyed, so they must be
        // gone before this task hands the worker back to its loop.
        SIPDispatch::shared().setIterate(nullptr);
        logLine(4, "PJR: Destroy PJSUA Done");
        SIPRuntimeManager::setAppRunning(false);
    } else {
        logLine(4, "Thread Already Registered... ");
    }
    logLine(4, "PJR: Starting up pjsua. using stun " + stunHost);

    std::int64_t level = readLogLevel();
    if (level == 0) {
        level = 4;
        auto suite = options_.defaults ? options_.defaults : platform::DefaultsSuite::standard();
        // Stores the default so that the next readLogLevel() finds 4 instead of 0.
        if (suite) (void)suite->set(kLogLevelKey, platform::DefaultsValue(std::int64_t{4}));
    }
    SIPSettings& settings = r && r->settings() ? *r->settings() : SIPSettings::shared();
    SIPStackConfiguration configuration;
    configuration.stunHost = stunHost;
    configuration.rootCAListPath = settings.rootCAListPath();
    configuration.logLevel = static_cast<std::int32_t>(level);
    configuration.appName = settings.appName();
    configuration.useIPv6 = settings.useIPv6();
    configuration.poolSize = settings.poolSize();
    // A strong pointer in the engine's callback would tie the agent to the engine it owns, and
    // neither would be released.
    std::weak_ptr<SIPUserAgent> weak = weak_from_this();
    configuration.onTransportState = [weak](std::uint32_t port, const std::shared_ptr<StackTransport>& transport,
                                            int state) {
        if (auto self = weak.lock()) self->onTransportState(port, transport, state, 0);
    };

    if (r && r->pushManager()) r->pushManager()->resetAndFreeTCPTransport();

    std::unique_ptr<SIPStack> stack = options_.stackFactory();
    // A factory that returns null is reported like a failed start, with the code "unknown".
    Result<void> started = stack ? stack->start(configuration) : Result<void>::failure(SIPError::Code::unknown);
    if (started) {
        // stack_ takes the engine just on success; a failed one is destroyed with the local
        // pointer when this method ends.
        stack_ = std::move(stack);
        // The raw pointer stays valid as long as stack_ is unchanged, so code that resets stack_
        // must also clear the iterate callbacks.
        SIPStack* running = stack_.get();
        SIPDispatch::shared().setIterate([running] { return running->iterate(); },
                                         [running] { return running->socketDescriptors(); });
        // The completion runs before the running flag is set, so code called directly from it
        // still sees appRunning() as false.
        completion(Result<void>::success());
        logLine(4, "PJR: IS App running going to YES");
        SIPRuntimeManager::setAppRunning(true);
        if (r && r->logManager() && r->logManager()->savedLogLevel() != 0) {
            r->logManager()->setLevelForLogging(r->logManager()->savedLogLevel());
        }
    } else {
        logLine(4, "PJR: Error in Starting PJSUA");
        logLine(1, "PJR: Start failed: " + started.error().description());
        SIPRuntimeManager::setAppRunning(false);
        SIPRuntimeManager::reportStartFailure(started.error());
        completion(started);
    }
    logLine(4, "PJR: Will Set Restart In Progress to false.");
    // Cleared last, so a request that arrives during the start or its completion waits instead of
    // starting a second one.
    SIPRuntimeManager::setRestartUnderWay(false);
}

// Called from another thread, this waits until the engine is stopped. Called on the worker, it
// returns first and the engine stops later. It needs an agent held by a shared_ptr, and the copy
// in stop keeps it alive until then.
void SIPUserAgent::shutdown() {
    std::shared_ptr<SIPUserAgent> self = shared_from_this();
    auto stop = [self] {
        SIPDispatch::shared().setIterate(nullptr);
        if (self->stack_) {
            self->stack_->destroy();
            self->stack_.reset();
        }
        SIPRuntimeManager::setAppRunning(false);
    };
    // On the worker this may be a callback inside the engine's own step:
    // the engine is stopped after that step, not under it.
    if (SIPDispatch::shared().isWorkerThread()) {
        SIPDispatch::async(stop);
        return;
    }
    if (auto stopped = SIPDispatch::runOnWorkerThreadAndWait(stop); !stopped) {
        logLine(1, "PJR: Could not stop the engine: " + stopped.error().description());
    }
}

int SIPUserAgent::onTransportState(std::uint32_t port, const std::shared_ptr<StackTransport>& transport, int state,
                                   int infoStatus) {
    char text[128];
    std::snprintf(text, sizeof text, "OnTransportState: %p InfoStatus: %d state: %d",
                  static_cast<const void*>(transport.get()), infoStatus, state);
    logLine(3, text);
    if (reregisterOnPortSwitch()) {
        // 0 means no port seen yet. With reports for 5060, 5060 and 5062, the first is just
        // remembered, the second changes nothing and the third triggers one refresh.
        const std::int32_t previous = lastPort_.exchange(static_cast<std::int32_t>(port));
        if (previous != 0 && previous != static_cast<std::int32_t>(port)) {
            // The refresh is delayed and then queued on the worker, so it does not run inside the
            // engine's own report.
            Dispatch::sleepForBackground(0.25, [] {
                SIPDispatch::async([] {
                    auto r = registry();
                    if (r && r->accountManager()) r->accountManager()->refreshRegistrationOfDefaultAccount();
                });
            });
        }
    }
    auto r = registry();
    // A report without a transport still counts for the port check above but is not passed on.
    if (transport && r && r->transportManager()) {
        r->transportManager()->onTransportState(static_cast<std::int32_t>(port), transport, state);
    }
    return 1;
}

}  // namespace sip
