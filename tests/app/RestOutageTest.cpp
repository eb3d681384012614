// The REST server's outage as the service object meets it: requests that
// found the server unable to serve start a watch that asks for its version
// on a jittered back-off, and once it answers the user's lists are loaded
// again without anyone touching the window; a refusal starts no watch.
// (Named: its constants share names with the list tests of the same batch.)

#include "RestServiceFixture.h"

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
        EXPECT_GE(capture->count("REST server answers again: loading the user's data again"), 1);
        // Answered: no further probe.
        const auto versions = pbxRequestsTo("GET", kVersion).size();
        for (int i = 0; i < 100; ++i) loop->advance(std::chrono::milliseconds(400));
        EXPECT_EQ(pbxRequestsTo("GET", kVersion).size(), versions);
    }
}

}  // namespace
}  // namespace restoutagetest
