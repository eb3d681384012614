// The running program (app::run in a child, offscreen, in a seeded logged-in
// home) while the REST server cannot serve the call history: once it can,
// the program asks for it again within seconds, on its own and with no
// window touched, and asks for nothing the server answered during the outage
// (the speed dial, the agent) a second time.

#include <chrono>
#include <string>
#include <thread>

#include "PbxRequests.h"
#include "ProgramRunFixture.h"

// Named: the program test sources are built together.
namespace restoutageprogram {

using namespace std::chrono_literals;

constexpr const char* kCallHistory = "/api/v1/call-histories";
constexpr const char* kSpeedDial = "/api/v1/settings/provisioned/quick-diallings";
constexpr const char* kAgent = "/api/v1/agents/current/info";

std::size_t asked(const char* path) { return apptest::pbxRequestsTo("GET", path).size(); }

// The requests the server had, for a failure message.
std::string requestList() {
    std::string text;
    if (auto all = apptest::pbx().server->requests()) {
        for (const auto& request : *all) text += request.method + " " + request.path + "\n";
    }
    return text;
}

using ProgramRestOutage = apptest::ProgramRunFixture;

TEST_F(ProgramRestOutage, WhatFailedIsAskedForAgainSoonAfterTheServerServesAgainAndNothingElse) {
    // Seeded first: the seeding's own process ends with the test PBX's
    // routes cleared.
    ASSERT_TRUE(apptest::seedLoggedInHome(home->path(), bobsRestLogin()));
    ASSERT_TRUE(apptest::resetPbx()) << "test PBX not ready";
    ASSERT_TRUE(apptest::route("GET", kCallHistory, 503, "{}"));
    ASSERT_TRUE(apptest::route("GET", kSpeedDial, 200, "[]"));
    ASSERT_TRUE(apptest::route("GET", kAgent, 200, R"({"agent":false})"));
    childEnvironment[app::kRestCaFileVariable] = apptest::pbx().server->caFile().string();

    const pid_t pid = start(true);
    ASSERT_TRUE(waitStarted(pid));
    // The start's refresh has asked for all three. On a loaded machine the
    // speed dial and the agent may come after the history, so each is
    // waited for, and then a moment more for answers still on their way.
    ASSERT_TRUE(waitFor([] { return asked(kCallHistory) >= 1 && asked(kSpeedDial) >= 1 && asked(kAgent) >= 1; },
                        30s))
        << requestList();
    std::this_thread::sleep_for(1s);
    const std::size_t speedDial = asked(kSpeedDial);
    const std::size_t agent = asked(kAgent);

    // Counted before the server serves again: a retry that comes between the
    // two is then one more, not one already in the count.
    const std::size_t history = asked(kCallHistory);
    ASSERT_TRUE(apptest::route("GET", kCallHistory, 200, "[]"));
    EXPECT_TRUE(waitFor([&] { return asked(kCallHistory) > history; }, 5s)) << requestList();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(asked(kSpeedDial), speedDial) << requestList();
    EXPECT_EQ(asked(kAgent), agent) << requestList();
    showLogTailOnFailure();
    ASSERT_NO_FATAL_FAILURE(terminateWithZero(pid));
}

}  // namespace restoutageprogram
