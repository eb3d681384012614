// The engine's lines about descriptors and packets the system refused, one
// per kind.

#include "EngineLogging.h"

#include <QVLogging/LineRateLimit.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qvlogging::LineRateLimit;
using sip::admitEngineLine;

constexpr const char* kAccept = "Listening point [0x7f10d010f110] accept() failed on TCP server socket: Too many open files";
constexpr const char* kAcceptOther = "Listening point [0x7f10d01aa000] accept() failed on TCP server socket: Too many open files";
constexpr const char* kSocket = "get_local_ip_for_with_connect() could not create [AF_INET] socket: Too many open files";

TEST(RefusalLogLimit, OneLinePerKindUntilTheQuietTimeIsPastThenTheCountLeftOut) {
    LineRateLimit limit(1, 60s, sip::kEngineRefusalKinds);
    const auto start = qvlogging::TimePoint{} + 1h;
    EXPECT_EQ(admitEngineLine(limit, kAccept, start), kAccept);
    // Another listener's address is the same kind; another call is not.
    EXPECT_EQ(admitEngineLine(limit, kAcceptOther, start + 1s), std::nullopt);
    EXPECT_EQ(admitEngineLine(limit, kSocket, start + 1s), kSocket);
    EXPECT_EQ(admitEngineLine(limit, kAccept, start + 59s), std::nullopt);
    // Lines of anything else always pass, however often.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(admitEngineLine(limit, "channel [0x1]: entering state READY", start + 2s), "channel [0x1]: entering state READY");
    EXPECT_EQ(admitEngineLine(limit, kAcceptOther, start + 61s), std::string(kAcceptOther) + " (2 more like it not logged)");
    EXPECT_EQ(admitEngineLine(limit, kAccept, start + 62s), std::nullopt);
    // A kind quiet for the whole time passes plainly.
    EXPECT_EQ(admitEngineLine(limit, kSocket, start + 200s), kSocket);
}

// Each media packet the system refuses is a line of the engine's; the
// stream, the address and the error make its kind.
TEST(RefusalLogLimit, PacketsRefusedPassOncePerKind) {
    LineRateLimit limit(1, 60s, sip::kEngineRefusalKinds);
    const auto now = qvlogging::TimePoint{} + 1h;
    const auto sending = [](const char* stream, const char* packet) {
        return std::string("RtpSession [0x7f3be41a58a0] error sending [") + stream + "] packet [" + packet +
               "] to 255.255.255.255:6000: Permission denied [13]";
    };
    const std::string lines[] = {
        sending("rtp", "0x7f3be41af8a0"),
        sending("rtcp", "0x7f3be41af8a0"),
        "Error receiving RTP packet err num [-1], error [111]: Connection refused",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(admitEngineLine(limit, line, now), line);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(admitEngineLine(limit, line, now + 1s), std::nullopt);
    }
    EXPECT_EQ(admitEngineLine(limit, sending("rtp", "0x7f3b9c000f80"), now + 2s), std::nullopt) << "another packet";
    EXPECT_EQ(admitEngineLine(limit, sending("rtp", "0x1"), now + 61s), sending("rtp", "0x1") + " (51 more like it not logged)");
}

TEST(RefusalLogLimit, KindsBeyondTheBoundShareOne) {
    LineRateLimit limit(1, 60s, sip::kEngineRefusalKinds);
    const auto now = qvlogging::TimePoint{} + 1h;
    std::size_t passed = 0;
    for (int i = 0; i < 1000; ++i) {
        passed += admitEngineLine(limit, "open of file " + std::to_string(i) + " failed: Too many open files", now).has_value();
    }
    EXPECT_EQ(passed, 33u);
}

}  // namespace
