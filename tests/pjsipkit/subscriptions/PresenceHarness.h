/*
 * A test starts the peers, builds the harness, adds an account at the server's address and calls
 * update, which waits for the manager's completion. Buddy states travel a second path: the manager
 * reports them to the recorder, and the test polls copies of that list and checks them with
 * inOrder. The two paths are independent, so a successful update doesn't mean that every expected
 * state has been reported. The peers have to be up before an account is added, because the account
 * needs the server's port.
 */
#pragma once
// The layer on the real engine with a subscription manager joined to the
// account and call managers and installed as the registry's buddy manager,
// a delegate that records the buddy states, and the SIPp notifiers that
// register as a watched number.

#include "../accounts/AccountsHarness.h"

#include <pjsipkit/subscriptions/SIPSubscriptionManager.h>

#include <testsupport/KamailioServer.h>
#include <testsupport/Sipp.h>
#include <testsupport/TestCa.h>
#include <testsupport/TestPaths.h>

namespace presencetest {

using namespace std::chrono_literals;
using sipcoretest::eventually;

// Both the callback and the readers take the mutex, so a report may arrive while a test is
// polling.
struct StateRecorder : sip::SIPSubscriptionManagerDelegate {
    void subscribtinManager(sip::SIPSubscriptionManager&, sip::SIPSubscriptionManagerBuddyState state,
                            const std::string& number) override {
        std::lock_guard lock(mutex);
        reports.emplace_back(state, number);
    }
    // Gives a copy in order of arrival, so the caller can walk through it without the lock while
    // further reports come in.
    std::vector<sip::SIPSubscriptionManagerBuddyState> states(const std::string& number) {
        std::lock_guard lock(mutex);
        std::vector<sip::SIPSubscriptionManagerBuddyState> out;
        for (const auto& [state, n] : reports) {
            if (n == number) out.push_back(state);
        }
        return out;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    std::mutex mutex;
    std::vector<std::pair<sip::SIPSubscriptionManagerBuddyState, std::string>> reports;
};

// True when `wanted` appears in `seen` in order (other states may lie between).
inline bool inOrder(const std::vector<sip::SIPSubscriptionManagerBuddyState>& seen,
                    const std::vector<sip::SIPSubscriptionManagerBuddyState>& wanted) {
    // Index of the next wanted state. With seen {available, available, ringing} and wanted
    // {available, ringing} it goes 0, 1, 1, 2 and the result is true. A state wanted twice must be
    // seen twice, and an empty wanted list matches at once.
    std::size_t next = 0;
    for (auto state : seen) {
        if (next < wanted.size() && state == wanted[next]) ++next;
    }
    return next == wanted.size();
}

class PresenceHarness : public sipcoretest::AccountsHarness {
public:
    PresenceHarness() : AccountsHarness({}, true) {
        // The stack is looked up through agent at each call instead of being captured here, and
        // the answer is null while there is no agent.
        subscriptions = sip::SIPSubscriptionManager::create(sip::SIPLayer::subscriptionEnvironment(
            accounts, calls, [this] { return agent ? agent->stack() : nullptr; }));
        subscriptions->setDelegate(recorder);
        sip::SIPLayer::join(accounts, calls, subscriptions);
        auto current = sip::SIPServiceManager::shared();
        // The registry is set up again with the managers it already holds; only the subscription
        // manager is replaced. The arguments go by position, so their order must match Managers.
        sip::SIPServiceManager::initiateWithManagers(sip::SIPServiceManager::Managers{
            current->runtimeManager(), current->pushManager(), current->logManager(), current->settings(),
            current->stunManager(), current->accountManager(), current->callManager(), subscriptions,
            current->transportManager()});
    }

    // Subscribes or unsubscribes and waits for the outcome.
    sip::Result<void> update(const std::string& number, sip::SIPSubscription::TargetConnectionState target) {
        // The manager gives the same object for the same number, so a later call with another
        // target acts on the subscription made earlier.
        auto subscription = subscriptions->generateOrGetSubscription(number);
        return await([&](auto done) { subscriptions->update(subscription, target, done); });
    }

    // Initialised with the member, so it exists before the constructor body hands it to
    // setDelegate.
    std::shared_ptr<StateRecorder> recorder = std::make_shared<StateRecorder>();
    std::shared_ptr<sip::SIPSubscriptionManager> subscriptions;
};

// kamailio, and a SIPp scenario from this folder registered at it as 201.
struct Peers {
    // Members are destroyed in reverse order: the notifier stops before the server it is
    // registered at, and the CA outlives the server started with it.
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::KamailioServer> kamailio;
    std::unique_ptr<testsupport::Sipp> notifier;

    // Dereferences kamailio, so it may be called only once start has got the server running.
    std::string server() const { return "localhost:" + std::to_string(kamailio->tcpPort()); }

    // Returns an empty string on success, otherwise the error text or the log of the failed
    // registration. Whatever was started before a failure stays in peers.
    static std::string start(Peers& peers, const std::string& scenario, std::map<std::string, std::string> keys = {},
                             std::chrono::seconds timeout = 30s, int dialogs = 1) {
        auto ca = testsupport::TestCa::create();
        if (!ca) return ca.error();
        peers.ca = std::move(*ca);
        auto kamailio = testsupport::KamailioServer::start(*peers.ca, {.user = "alice", .password = "secret"});
        if (!kamailio) return kamailio.error();
        peers.kamailio = std::move(*kamailio);
        testsupport::Sipp::Options notifier;
        notifier.scenario = testsupport::sourcePath(PJSIPKIT_SUBSCRIPTIONS_TEST_DIR).string() + "/sipp/" + scenario;
        notifier.timeout = timeout;
        notifier.keys = std::move(keys);
        notifier.calls = dialogs;
        // The notifier must run before the registration below, which announces the notifier's port
        // as the contact.
        auto started = testsupport::Sipp::start(notifier);
        if (!started) return started.error();
        peers.notifier = std::move(*started);
        testsupport::Sipp::Options reg;
        reg.scenario = "uac_register.xml";
        reg.service = "201";
        reg.target = "127.0.0.1:" + std::to_string(peers.kamailio->udpPort());
        reg.keys["contact_port"] = std::to_string(peers.notifier->port());
        auto registered = testsupport::Sipp::run(reg);
        if (!registered) return registered.error();
        if (registered->exitCode != 0) return registered->log;
        return {};
    }
};

}  // namespace presencetest
