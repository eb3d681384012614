// The light on the machine's real hidapi. These machines have no light (and
// no hidraw device at all): the light starts, finds nothing, says "No device"
// once per command and stays quiet while it keeps looking.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BusyLight/Busylight.h"
#include "BusyLight/LightDevice.h"
#include "RecordingLog.h"
#include "platform/HidDevice.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

using namespace std::chrono_literals;

namespace {

TEST(HidApiNoLightTest, FindsNoLightSaysNoDeviceOnceAndPollsQuietly) {
    auto hid = platform::makeHidApiAccess();
    for (const auto& d : hid->enumerate()) {
        if (busylight::kLightMatching.matches(d) && busylight::isSupportedLight(d.vendorId, d.productId)) {
            GTEST_SKIP() << "a presence light is plugged in: " << busylight::deviceDescription(d);
        }
    }

    testsupport::TestMainQueue mainQueue;
    auto loop = mainQueue.loop();
    auto log = std::make_shared<busylighttest::RecordingLog>();
    {
        busylight::Busylight light(hid, log, 2s);
        loop->runPending();
        loop->advance(10s);
        EXPECT_EQ(log->lines, std::vector<std::string>{});

        light.send(busylight::KuandoCommand<busylight::OneOff>::stop());
        EXPECT_EQ(log->lines, std::vector<std::string>{"No device"});
        loop->advance(60s);
        EXPECT_EQ(log->lines, std::vector<std::string>{"No device"});
    }
    loop->runPending();
}

}  // namespace
