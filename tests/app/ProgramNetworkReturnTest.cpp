// The running program through the network's drops and returns and its
// servers' restarts, in the test's own network namespace (see
// OwnNetworkNamespace.cpp) with the servers on loopback: each way a laptop's
// network goes away and comes back with the addresses it had, and the
// namespace's link removed (loopback alone, the servers still routed), and
// prosody restarted; after each, prosody lists the program's session again
// within 5 s and a message alice sends then reaches it. kamailio restarted: registered again within
// 5 s of its return.

#include <net/if.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DefaultRoute.h"
#include "ProgramRunFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLink = "calvoria-ns0";

class ProgramNetworkReturn : public apptest::ProgramRunFixture {
protected:
    static bool ip(const std::string& arguments) {
        return std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    template <typename Condition>
    static bool waitFor(Condition condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    bool chatSignedIn() const {
        auto sessions = prosody->clientSessions("bob");
        if (!sessions) return false;
        for (const auto& session : *sessions) {
            if (!session.hibernating) return true;
        }
        return false;
    }

    // How often the program's log says it took in a received message.
    int messagesHandled() {
        const std::string log = read(home->path() / ".local/state/calvoria/logs/default.app.log");
        int count = 0;
        for (auto at = log.find("IMH: Handle new Message"); at != std::string::npos;
             at = log.find("IMH: Handle new Message", at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(ProgramNetworkReturn, TheChatIsBackAfterEveryReturnOfTheNetworkAndStaysOnLoopbackAlone) {
    if (::geteuid() != 0 || ::if_nametoindex(kLink) == 0) GTEST_SKIP() << "needs a network namespace of its own";
    const bool routed = apptest::hasDefaultRoute();
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitFor([&] { return chatSignedIn(); }, 30s)) << (showLogTailOnFailure(), prosody->logTail(20));

    struct Step {
        const char* label;
        std::function<bool()> drop;
        std::function<bool()> back;
    };
    const auto ipAll = [](std::vector<std::string> commands) {
        return [commands] {
            for (const auto& command : commands) {
                if (!ip(command)) return false;
            }
            return true;
        };
    };
    const std::string link = kLink;
    const std::string defaultRoute = "route replace default via 10.213.1.1 dev " + link;
    const Step steps[] = {
        // Every server's route goes and comes back with the same addresses.
        {"loopback down and up", ipAll({"link set lo down"}), ipAll({"link set lo up"})},
        {"the link down and up", ipAll({"link set " + link + " down"}),
         ipAll(routed ? std::vector<std::string>{"link set " + link + " up", defaultRoute}
                      : std::vector<std::string>{"link set " + link + " up"})},
        {"prosody restarted on its port", [&] { prosody->stopServing(); return true; },
         [&] { return static_cast<bool>(prosody->serveAgain()); }},
        // What is left is loopback, where the servers are.
        {"the link removed", ipAll({"link del " + link}), [] { return true; }},
    };
    int sent = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        ASSERT_TRUE(step.drop());
        std::this_thread::sleep_for(2500ms);  // the outage, longer than the monitor's settling
        ASSERT_TRUE(step.back());
        // A stale session of the dropped connection may still be listed
        // for a moment; the message below is the proof.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(waitFor([&] { return chatSignedIn(); }, 4s)) << prosody->logTail(10);
        const int before = messagesHandled();
        letAliceSendBob(*prosody, "net-return-" + std::to_string(++sent), "Back again");
        EXPECT_TRUE(waitFor([&] { return messagesHandled() > before; }, 20s));
        if (HasFailure()) break;
    }
    // Loopback alone a while longer: the chat is not dropped after the
    // monitor's second look.
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(chatSignedIn());
    showLogTailOnFailure();
    if (::if_nametoindex(kLink) == 0) ip("link add " + std::string(kLink) + " type veth peer name calvoria-ns1");
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// kamailio stopped and started again on its ports (its registrations are
// gone with it): the program registers again within 5 s of its return, each
// time, not on the engine's fixed minute, and within 2 s once it has been
// down long enough for the retries to be far apart.
TEST_F(ProgramNetworkReturn, ARestartedRegistrarHasTheProgramRegisteredAgainWithinSeconds) {
    constexpr const char* kUser = "anna9r";
    constexpr const char* kPassword = "Restart-Pw9";
    ASSERT_NO_FATAL_FAILURE(startKamailio(kUser, kPassword));
    ASSERT_TRUE(seedRegisteredAccount(kamailio->tcpPort(), kUser, kPassword));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();
    const auto pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    const auto registered = [&] {
        auto found = kamailio->registeredContacts(kUser);
        return found && !found->empty();
    };
    ASSERT_TRUE(waitFor(registered, 30s)) << kamailio->logTail(10);

    // After 14 s down the back-off's wait has grown to 8-16 s: only seeing
    // the registrar take connections again registers within 2 s of it.
    struct Outage {
        const char* label;
        std::chrono::milliseconds length;
        std::chrono::milliseconds registeredWithin;
    };
    const Outage outages[] = {{"a short restart", 500ms, 5s},
                              {"a restart of a few seconds", 3s, 5s},
                              {"once more", 2s, 5s},
                              {"an outage long enough for the waits to grow", 14s, 2s}};
    for (const auto& outage : outages) {
        SCOPED_TRACE(outage.label);
        kamailio->stopServing();
        std::this_thread::sleep_for(outage.length);
        ASSERT_TRUE(kamailio->serveAgain());
        ASSERT_FALSE(registered()) << "the restarted registrar knows no one";
        EXPECT_TRUE(waitFor(registered, outage.registeredWithin)) << kamailio->logTail(10);
        if (HasFailure()) break;
    }
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace
