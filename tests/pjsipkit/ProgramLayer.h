#pragma once
// The SIP layer started as the program starts it (SIPLayer::initiateInstances,
// the shared managers, the shared user agent) on a data folder of the
// caller's own: the engine lives in <data>/calvoria/sip-engine (its default
// place under XDG_DATA_HOME), the defaults suite under <data>/group, sound
// goes to files (no sound card is assumed), STUN is off. One per process:
// the layer's managers are the process's.

#include "LogCollector.h"

#include <pjsipkit/SIPDispatch.h>
#include <pjsipkit/SIPLayer.h>
#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>
#include <pjsipkit/SIPStunManager.h>
#include <pjsipkit/SIPUserAgent.h>
#include <pjsipkit/accounts/SIPAccountManager.h>
#include <pjsipkit/calls/SIPCallManager.h>
#include <pjsipkit/calls/SIPCallManagerDelegate.h>

#include "LinphoneStack.h"

#include <platform/DefaultsSuite.h>
#include <platform/MainQueue.h>
#include <platform/Paths.h>
#include <platform/ThreadRunLoop.h>
#include <testsupport/TestMainQueue.h>

#include <linphone/core.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace callstest {

using namespace std::chrono_literals;

// The account the layer registers at kamailio (the user kamailio challenges).
inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "secret";

// Records what the call manager reports.
struct Recorder : sip::SIPCallManagerDelegate {
    bool callManagerDidReceive(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call,
                               const sip::CallAccount&) override {
        std::lock_guard lock(mutex);
        offered.push_back(call);
        return true;
    }
    void callManagerDidUpdate(sip::SIPCallManager&, const std::shared_ptr<sip::Call>& call) override {
        std::lock_guard lock(mutex);
        updated.push_back(call);
    }
    void callManagerReceiveCallDump(sip::SIPCallManager&, const std::string&, const std::shared_ptr<sip::Call>&) override {}

    std::size_t offeredCount() {
        std::lock_guard lock(mutex);
        return offered.size();
    }
    std::shared_ptr<sip::Call> offeredAt(std::size_t index) {
        std::lock_guard lock(mutex);
        return index < offered.size() ? offered[index] : nullptr;
    }
    std::set<const sip::Call*> updatedCalls() {
        std::lock_guard lock(mutex);
        std::set<const sip::Call*> calls;
        for (const auto& call : updated) calls.insert(call.get());
        return calls;
    }
    std::vector<std::shared_ptr<sip::Call>> updatedSnapshot() {
        std::lock_guard lock(mutex);
        return updated;
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<sip::Call>> offered;
    std::vector<std::shared_ptr<sip::Call>> updated;
};

// The program's start of the layer on a data folder of the test's own: the
// shared user agent's engine lives in <data>/calvoria/sip-engine (its
// default place under XDG_DATA_HOME); sound goes to files, as no sound card
// is assumed.
class ProgramLayer {
public:
    struct Options {
        // The STUN server the standard defaults name; none: STUN is off.
        std::optional<std::string> stunHost;
        // The engine on the engine folder; none: the production engine
        // (sound to files).
        std::function<std::unique_ptr<sip::SIPStack>(const std::filesystem::path&)> stack;
    };

    // `configure` may replace the delegates handed to the layer (the
    // recorder is the call delegate otherwise).
    explicit ProgramLayer(const std::filesystem::path& data,
                          const std::function<void(sip::SIPLayerDelegates&)>& configure = nullptr,
                          Options options = {}) {
        // The process's shared user agent starts its engine once: a second
        // layer in one process would wait for a start that never comes.
        static std::atomic<bool> layerStarted{false};
        if (layerStarted.exchange(true)) {
            std::cerr << "ProgramLayer: a second layer in one process does not start; run each case in a process "
                         "of its own (as ctest does)\n";
            return;
        }
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv(platform::kAppGroupDirEnv, (data / "group").c_str(), 1);
        auto defaults = platform::DefaultsSuite::standard();
        if (defaults) {
            (void)defaults->set(sip::SIPStunManager::kDisableStunKey, platform::DefaultsValue(!options.stunHost));
            if (options.stunHost) (void)defaults->set(sip::SIPStunManager::kStunHostKey, *options.stunHost);
        }
        sip::SIPSettings::shared().setAppName("CalvoriaTest");
        sip::SIPLogger::shared().setExternalLogger(log);
        engineFolder = platform::xdgDataHome() / "calvoria" / "sip-engine";
        const std::filesystem::path folder = engineFolder;
        auto stack = options.stack;
        sip::SIPUserAgent::configureShared(sip::SIPUserAgent::Options{
            [folder, stack]() -> std::unique_ptr<sip::SIPStack> {
                if (stack) return stack(folder);
                return std::make_unique<sip::LinphoneStack>(sip::LinphoneStack::Options{folder, true, -1, -1});
            },
            nullptr, nullptr, true});
        // Shared with the completion: a start that answers after the wait
        // gave up finds its own promise.
        auto started = std::make_shared<std::promise<sip::Result<void>>>();
        auto future = started->get_future();
        sip::SIPLayerDelegates delegates;
        delegates.call = recorder;
        if (configure) configure(delegates);
        sip::SIPLayer::initiateInstances(delegates, [started](sip::Result<void> r) { started->set_value(r); });
        startedOk = future.wait_for(30s) == std::future_status::ready && future.get();
    }
    ~ProgramLayer() {
        sip::SIPUserAgent::shared()->shutdown();
        sip::SIPLogger::shared().setExternalLogger(nullptr);
    }

    // `stun` as the program adds its account (STUN wanted); alice unless
    // another user is named; the port is kamailio's for `transport`.
    sip::Result<sip::SIPAccountManager::AccountPtr> addAccount(std::uint16_t kamailioTcpPort, bool stun = false,
                                                               const std::string& user = kUser,
                                                               const std::string& password = kPassword,
                                                               sip::TransportType transport = sip::TransportType::TCP) {
        using R = sip::Result<sip::SIPAccountManager::AccountPtr>;
        auto config = sip::SIPAccountConfig::make(user, "localhost:" + std::to_string(kamailioTcpPort), password,
                                                  transport, "*", false, stun, 600);
        if (!config) return R::failure(sip::SIPError::Code::invalidSIPUri);
        auto added = std::make_shared<std::promise<R>>();
        auto future = added->get_future();
        sip::SIPAccountManager::shared()->addAcccountWithConfigation(*config, false, std::nullopt,
                                                                    [added](R r) { added->set_value(r); });
        if (future.wait_for(20s) != std::future_status::ready) return R::failure(sip::SIPError::Code::timeout);
        return future.get();
    }

    // Runs on the worker and waits for it.
    template <class F>
    auto onWorker(F f) {
        std::promise<decltype(f())> done;
        sip::SIPDispatch::async([&] { done.set_value(f()); });
        return done.get_future().get();
    }
    int engineAccountCount() {
        return onWorker([] {
            auto* stack = sip::SIPUserAgent::shared()->stack();
            LinphoneCore* core = stack ? stack->core() : nullptr;
            return core ? static_cast<int>(bctbx_list_size(linphone_core_get_account_list(core))) : -1;
        });
    }

    // The engine's TCP listening port; 0 when no engine runs.
    int listenerTcpPort() {
        return onWorker([] {
            auto* stack = sip::SIPUserAgent::shared()->stack();
            LinphoneCore* core = stack ? stack->core() : nullptr;
            if (!core) return 0;
            LinphoneTransports* used = linphone_core_get_transports_used(core);
            const int port = linphone_transports_get_tcp_port(used);
            linphone_transports_unref(used);
            return port;
        });
    }

    // The layer's last log lines, for failure reports.
    void dumpLog() const {
        const auto lines = log->lines();
        for (std::size_t i = lines.size() > 300 ? lines.size() - 300 : 0; i < lines.size(); ++i) std::cerr << lines[i] << "\n";
    }

    std::shared_ptr<platform::ThreadRunLoop> mainLoop = std::make_shared<platform::ThreadRunLoop>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<sipcoretest::LogCollector> log = std::make_shared<sipcoretest::LogCollector>();
    std::filesystem::path engineFolder;
    bool startedOk = false;
    // Last, so the layer's loop is the main queue from before its first step
    // to after its last, and goes first on the way out.
    testsupport::TestMainQueue mainQueue{mainLoop};
};

}  // namespace callstest
