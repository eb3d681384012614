// The running program through the network's drops and returns and its
// servers' restarts, in the test's own network namespace (see
// OwnNetworkNamespace.cpp) with the servers on loopback: each way a laptop's
// network goes away and comes back with the addresses it had, and the
// namespace's link removed (loopback alone, the servers still routed), and
// prosody restarted; after each, prosody lists the program's session again
// within 5 s and a message alice sends then reaches it. kamailio restarted: registered again within
// 5 s of its return. And a laptop's day in one run with every server, seen
// from the servers' side: each outage recovered within 5 s of its end, a
// message sent meanwhile taken in and stored, the main thread never late on
// its beat by more than 100 ms.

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
#include "MainThreadBeat.h"
#include "PbxRequests.h"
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

    // How often the program's logs say it took in a received message.
    std::size_t messagesHandled() { return apptest::programLogCount(home->path(), "IMH: Handle new Message"); }
};

TEST_F(ProgramNetworkReturn, TheChatIsBackAfterEveryReturnOfTheNetworkAndStaysOnLoopbackAlone) {
    if (::geteuid() != 0 || ::if_nametoindex(kLink) == 0) GTEST_SKIP() << "needs a network namespace of its own";
    const bool routed = apptest::hasDefaultRoute();
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    ASSERT_TRUE(seedBobsChatAccount());
    const auto pid = startOnProsody(*prosody);
    ASSERT_TRUE(waitFor([&] { return chatSignedIn(); }, 30s)) << prosody->logTail(20) << "\n" << programLogTail();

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
        const auto before = messagesHandled();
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
        // The restarted registrar starts with an empty location table, so any
        // contact it shows is a registration made since: the program's retry
        // may land before this thread looks, which is no failure.
        ASSERT_TRUE(kamailio->serveAgain());
        EXPECT_TRUE(waitFor(registered, outage.registeredWithin)) << kamailio->logTail(10);
        if (HasFailure()) break;
    }
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

// One program with its line at kamailio, its chat at prosody and its lists
// at the REST server, through each outage in turn. What counts is what the
// servers see: kamailio's location table, prosody's sessions, the REST
// server's request log.
TEST_F(ProgramNetworkReturn, EveryOutageOfALaptopsDayIsRecoveredWithinSecondsWithTheMainThreadResponsive) {
    if (::geteuid() != 0 || ::if_nametoindex(kLink) == 0) GTEST_SKIP() << "needs a network namespace of its own";
    constexpr const char* kUser = "anna9d";
    constexpr const char* kPassword = "Day-Pw9";
    constexpr const char* kCallHistory = "/api/v1/call-histories";
    const bool routed = apptest::hasDefaultRoute();
    ASSERT_NO_FATAL_FAILURE(startChatServerAndPbx());
    auto sipCa = testsupport::TestCa::create();
    ASSERT_TRUE(sipCa) << sipCa.error();
    auto sip = testsupport::KamailioServer::start(**sipCa, {.user = kUser, .password = kPassword});
    ASSERT_TRUE(sip) << sip.error();
    kamailio = std::move(*sip);
    auto login = registeredLogin(kamailio->tcpPort(), kUser, kPassword, "localhost");
    login.authInfo.imUserName = "bob";
    login.chat = framework::IMUserData("localhost", "bob", "pw-bob");
    login.userPassword = "pw";
    ASSERT_TRUE(seedHome([&login] { return apptest::seedLogin(login); }));
    // The REST server's outage is there from the start: the call history
    // cannot be served.
    ASSERT_TRUE(apptest::route("GET", kCallHistory, 503, "{}"));
    std::filesystem::create_directories(driverFlags());
    childEnvironment[apptest::kMainThreadBeatVariable] = driverFlags().string();

    const auto pid = startOnProsody(*prosody);
    const auto registered = [&] {
        auto found = kamailio->registeredContacts(kUser);
        return found && !found->empty();
    };
    const auto historyAsked = [&] { return apptest::pbxRequestsTo("GET", kCallHistory).size(); };
    ASSERT_TRUE(waitFor(registered, 30s)) << kamailio->logTail(10) << "\n" << programLogTail();
    ASSERT_TRUE(waitFor([&] { return chatSignedIn(); }, 30s)) << prosody->logTail(20) << "\n" << programLogTail();
    ASSERT_TRUE(waitFor([&] { return historyAsked() >= 1; }, 30s)) << programLogTail();

    const std::string link = kLink;
    const auto ipAll = [](std::vector<std::string> commands) {
        for (const auto& command : commands) {
            if (!ip(command)) return false;
        }
        return true;
    };
    std::size_t historyBefore = 0;
    struct Row {
        const char* label;
        std::function<bool()> drop;
        std::chrono::milliseconds outage;
        std::function<bool()> back;
        // Whether the servers' side shows the program back.
        std::function<bool()> recovered;
        // A message sent then reaches the program only once it is back.
        bool sendAfterTheReturn;
    };
    const Row rows[] = {
        {"the REST server serves again", [&] { historyBefore = historyAsked(); return true; }, 1s,
         [&] { return static_cast<bool>(apptest::route("GET", kCallHistory, 200, "[]")); },
         [&] { return historyAsked() > historyBefore; }, false},
        {"kamailio restarted", [&] { kamailio->stopServing(); return true; }, 3s,
         [&] { return static_cast<bool>(kamailio->serveAgain()); }, registered, false},
        {"prosody restarted", [&] { prosody->stopServing(); return true; }, 5s,
         [&] { return static_cast<bool>(prosody->serveAgain()); }, [&] { return chatSignedIn(); }, true},
        // Every server's route gone, as on a Wi-Fi drop, and back with the same addresses.
        {"the network down for 10 s", [&] { return ipAll({"link set lo down", "link set " + link + " down"}); }, 10s,
         [&] {
             return ipAll(routed ? std::vector<std::string>{"link set lo up", "link set " + link + " up",
                                                            "route replace default via 10.213.1.1 dev " + link}
                                 : std::vector<std::string>{"link set lo up", "link set " + link + " up"});
         },
         [&] { return chatSignedIn(); }, true},
    };
    std::vector<std::string> sent;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        apptest::beginBeatPhase(driverFlags(), row.label);
        ASSERT_TRUE(waitFor([&] { return apptest::longestStallOf(driverFlags(), row.label) >= 0; }, 5s));
        const auto handled = messagesHandled();
        const std::string text = "During " + std::string(row.label);
        sent.push_back(text);
        ASSERT_TRUE(row.drop());
        if (!row.sendAfterTheReturn) letAliceSendBob(*prosody, "day-" + std::to_string(sent.size()), text);
        std::this_thread::sleep_for(row.outage);
        ASSERT_TRUE(row.back());
        const auto returned = std::chrono::steady_clock::now();
        if (row.sendAfterTheReturn) letAliceSendBob(*prosody, "day-" + std::to_string(sent.size()), text);
        EXPECT_TRUE(waitFor(row.recovered, 5s)) << kamailio->logTail(5) << prosody->logTail(5);
        const auto backAfter =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned);
        // Taken in over a live session: a stale one of the dropped
        // connection may still be listed for a moment.
        EXPECT_TRUE(waitFor([&] { return messagesHandled() > handled; }, 10s)) << "the message sent meanwhile";
        // The other servers kept the program all along.
        EXPECT_TRUE(registered());
        const long long stall = apptest::longestStallOf(driverFlags(), row.label);
        std::cerr << row.label << ": back after " << backAfter.count() << " ms, longest stall " << stall << " ms\n";
        EXPECT_GE(stall, 0);
        EXPECT_LE(stall, 100) << "the main thread's longest stall, ms, " << apptest::longestStallWhere(driverFlags())
                              << "\n" << apptest::stallStacksOf(driverFlags(), row.label);
        if (HasFailure()) break;
    }
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
    for (const auto& text : sent) {
        EXPECT_TRUE(storedMessageWith("alice@localhost", [&text](const framework::VelistoMessageModel& message) {
            return message.content() == std::optional<std::string>(text);
        })) << text;
    }
}

}  // namespace
