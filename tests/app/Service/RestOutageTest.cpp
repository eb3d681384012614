// The REST server's outage as the service object meets it: requests that
// found the server unable to serve start a watch that asks for its version
// on a jittered back-off, and once it answers the user's lists are loaded
// again without anyone touching the window, and only those that failed; a
// refusal starts no watch.
// (Named: its constants share names with the list tests of the same batch.)

#include "RestServiceFixture.h"

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace restoutagetest {
namespace {

using apptest::pbxRequestsTo;
using apptest::route;

constexpr const char* kParticipants = "/api/v1/participants";
constexpr const char* kVersion = "/api/version";
constexpr const char* kVersionAnswer = R"({"apiVersion":9,"buildInfos":"b","serverVersion":"5.1"})";

// The service object's own refresh of the user's data, not the recording one.
class RestOutage : public apptest::RestServiceFixture {
    void adjust(app::ServiceEnvironment& env) override { env.refreshAllUserData = nullptr; }
};

TEST_F(RestOutage, FailedListsAreLoadedAgainSoonAfterTheServerAnswersAgain) {
    start();
    struct Case {
        const char* label;
        int status;
        bool watched;
    };
    const Case cases[] = {
        {"unavailable", 503, true},
        {"bad gateway", 502, true},
        {"refused", 403, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(apptest::resetPbx(false));
        ASSERT_TRUE(route("GET", kVersion, c.status, "{}"));
        ASSERT_TRUE(route("GET", kParticipants, c.status, "{}"));
        const int watches = capture->count("REST server not reached");
        service->loadParticipants(true, [](auto) {});
        ASSERT_TRUE(waitFor([] { return !pbxRequestsTo("GET", kParticipants).empty(); }));
        if (!c.watched) {
            for (int i = 0; i < 40; ++i) loop->advance(std::chrono::milliseconds(100));
            EXPECT_EQ(capture->count("REST server not reached"), watches);
            continue;
        }
        // Still down at the first probe, which comes within the first step.
        ASSERT_TRUE(waitAdvancing([] { return !pbxRequestsTo("GET", kVersion).empty(); }));
        EXPECT_EQ(pbxRequestsTo("GET", kParticipants).size(), 1u);
        ASSERT_TRUE(route("GET", kVersion, 200, kVersionAnswer));
        ASSERT_TRUE(route("GET", kParticipants, 200, "[]"));
        // The next probe, at most the second step (4 s) later, finds it back
        // and the lists are asked for again.
        int rounds = 0;
        EXPECT_TRUE(waitAdvancing([&] {
            ++rounds;
            return pbxRequestsTo("GET", kParticipants).size() >= 2;
        }));
        EXPECT_LE(rounds * 50, 5000) << "fake milliseconds after the server's return";
        EXPECT_EQ(pbxRequestsTo("GET", kVersion).size(), 2u);
        EXPECT_GE(capture->count("REST server answers again: loading again what failed"), 1);
        // Answered: no further probe.
        const auto versions = pbxRequestsTo("GET", kVersion).size();
        for (int i = 0; i < 100; ++i) loop->advance(std::chrono::milliseconds(400));
        EXPECT_EQ(pbxRequestsTo("GET", kVersion).size(), versions);
    }
}

// Which refresh step a failed request is loaded again by: none for a
// request the refresh does not make, which then has the whole refresh run.
TEST(RefreshStepOfRequest, NamesTheStepThatMakesARequest) {
    using app::RefreshStep;
    struct Case {
        const char* url;
        std::optional<RefreshStep> step;
    };
    const Case cases[] = {
        {"https://pbx:8443/velistorestservice/api/v1/participants?cache=1", RefreshStep::participants},
        {"https://pbx/api/v1/participants", RefreshStep::participants},
        {"https://pbx/api/v1/participants/extensions/201/callinfos", std::nullopt},
        {"https://pbx/api/v1/phonebook-private", RefreshStep::favourites},
        {"https://pbx/api/v1/phonebook-private/7", std::nullopt},
        {"https://pbx/api/v1/settings/provisioned/quick-diallings", RefreshStep::speedDial},
        {"https://pbx/api/v1/settings/quick-diallings/desk", RefreshStep::speedDial},
        {"https://pbx/api/v1/settings/provisioned/settings/setting", RefreshStep::settings},
        {"https://pbx/api/v1/settings/provisionedx", std::nullopt},
        {"https://pbx/api/v1/agents/current/info", RefreshStep::settings},
        {"https://pbx/api/version#x", RefreshStep::settings},
        {"https://pbx/api/v1/call-histories/12", RefreshStep::timelines},
        {"https://pbx/api/v1/voice-mail/voice-messages", RefreshStep::timelines},
        {"https://pbx/api/v1/pushtokens/dev/apns", RefreshStep::pushTokens},
        {"https://pbx/api/v1/sms", std::nullopt},
        {"https://pbx", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app::refreshStepOfRequest(c.url), c.step) << c.url;
}

// How many requests of each method and path the test server has had.
std::map<std::string, std::size_t> requestCounts() {
    std::map<std::string, std::size_t> counts;
    if (auto all = apptest::pbx().server->requests()) {
        for (const auto& request : *all) ++counts[request.method + " " + request.path];
    }
    return counts;
}

// The whole refresh runs while only the participants cannot be served; once
// they can, they are asked for again and nothing the server answered during
// the outage is asked for a second time.
TEST_F(RestOutage, OnlyTheRequestsThatMetTheOutageAreMadeAgain) {
    start();
    ASSERT_TRUE(apptest::resetPbx(true));
    ASSERT_TRUE(route("GET", kParticipants, 503, "{}"));
    ASSERT_TRUE(route("GET", "/api/v1/phonebook-private", 200, "[]"));
    std::atomic<bool> refreshed{false};
    service->refreshAllUserDataFromServer(true, [&] { refreshed = true; });
    ASSERT_TRUE(waitAdvancing([&] { return refreshed.load(); }));
    const auto duringOutage = requestCounts();
    const std::string participants = std::string("GET ") + apptest::kRestPrefix + kParticipants;
    ASSERT_EQ(duringOutage.count(participants), 1u);
    ASSERT_GE(duringOutage.size(), 4u) << "the refresh made its other requests too";

    // The participants are asked for again on the back-off until they are
    // served (the version answers all along).
    ASSERT_TRUE(route("GET", kParticipants, 200, "[]"));
    const auto askedBefore = requestCounts()[participants];
    ASSERT_TRUE(waitAdvancing([&] { return requestCounts()[participants] > askedBefore; }));
    // Nothing else comes, for longer than the whole refresh took.
    std::string repeated;
    for (int round = 0; round < 40 && repeated.empty(); ++round) {
        loop->advance(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto after = requestCounts();
        for (const auto& [request, count] : duringOutage) {
            if (request == participants || request.find("/api/version") != std::string::npos) continue;
            if (after[request] != count) repeated += request + "; ";
        }
    }
    EXPECT_EQ(repeated, "") << "asked for again";
}

}  // namespace
}  // namespace restoutagetest
