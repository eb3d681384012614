#pragma once
// Owns the life of the engine: the first request for the agent starts the SIP
// worker thread, asks for VoIP push registration and schedules the start of
// the engine 0.1 s later. The start process serves restarts too: called while
// the engine runs, it destroys it first. A start runs entirely on the SIP
// worker thread (never on, and never waiting for, the main queue).
//
// Every start ends with a result: the completion of restartProcessOfPjsua
// and every waiter of the runtime manager receive success or the error that
// stopped the start (they never wait for ever).

#include <pjsipkit/SIPRuntimeManager.h>
#include <pjsipkit/SIPStack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class Clock;
class DefaultsSuite;
}  // namespace platform

namespace sip {

class SIPUserAgent : public std::enable_shared_from_this<SIPUserAgent> {
public:
    using StackFactory = std::function<std::unique_ptr<SIPStack>()>;
    static constexpr const char* kLogLevelKey = "X-SIP-LOGLEVELPersist";

    struct Options {
        StackFactory stackFactory;  // empty: the production engine
        std::shared_ptr<platform::DefaultsSuite> defaults;  // empty: the standard suite
        std::shared_ptr<platform::Clock> clock;             // empty: the system clock
        bool startAutomatically = true;  // schedule the first start on creation
    };

    // The process's agent, created (and its first start scheduled) on first use.
    static std::shared_ptr<SIPUserAgent> shared();
    // Whether shared() made the agent already; asking starts nothing.
    static bool sharedExists();
    // Sets the options the shared agent will be created with (before its
    // first use; the program sets none, tests their engine folder).
    static void configureShared(Options options);

    // A separate agent (tests); the registry must already be filled.
    static std::shared_ptr<SIPUserAgent> create(Options options);

    // Waits (bounded) until the engine runs; refused on the main and SIP
    // worker threads unless it runs already.
    static Result<void> validatePJSUAStarted();

    // The start process (see the class comment). Any thread.
    void restartProcessOfPjsua(StartCompletion completion);

    // Stops the engine and forgets it (program end, tests). Called on the
    // worker (from an engine callback, say) it is queued to run after the
    // current piece of work and returns at once; elsewhere it waits (bounded)
    // and callers must not hold locks the worker needs.
    void shutdown();

    // The running engine (worker thread only); null when not running.
    SIPStack* stack() const { return stack_.get(); }

    // The engine reports a transport state (worker thread).
    int onTransportState(std::uint32_t port, const std::shared_ptr<StackTransport>& transport, int state,
                         int infoStatus);

    bool reregisterOnPortSwitch() const { return reregisterOnPortSwitch_.load(); }
    void setReregisterOnPortSwitch(bool value) { reregisterOnPortSwitch_.store(value); }

    ~SIPUserAgent();

private:
    explicit SIPUserAgent(Options options);
    void scheduleFirstStart();
    void pjsuaStartWithStunName(const std::string& stunHost, StartCompletion completion);
    void startBody(const std::string& stunHost, const StartCompletion& completion);
    std::int64_t readLogLevel() const;
    double now() const;

    Options options_;
    std::unique_ptr<SIPStack> stack_;  // worker thread only
    std::atomic<bool> reregisterOnPortSwitch_{false};
    std::atomic<std::int32_t> lastPort_{0};
    std::atomic<double> lastRestartInterval_{0.0};
};

}  // namespace sip
