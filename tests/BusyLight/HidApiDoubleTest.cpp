// The hidapi adapter against a double of hidapi's C functions, and the light
// on top of it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BusyLight/Busylight.h"
#include "HidApiDouble.h"
#include "RecordingLog.h"
#include "platform/HidDevice.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

using busylight::Busylight;
using busylight::KuandoCommand;
using busylight::OneOff;
using busylighttest::RecordingLog;
using hidapidouble::state;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

hidapidouble::Device omega(std::string path = "/dev/hidraw3") {
    return {std::move(path), 0x27BB, 0x3BCD, 0xFF00, 1, L"PLENOM APS", L"Busylight UC Omega"};
}

platform::HidDeviceInfo at(std::string path) {
    platform::HidDeviceInfo info;
    info.path = std::move(path);
    return info;
}

class HidApiAdapterTest : public testing::Test {
protected:
    // The double keeps its state in one shared object, so each test starts by clearing what an
    // earlier test set or recorded.
    void SetUp() override { hidapidouble::reset(); }
    // Runs after the test body, when its local devices are already destroyed, so a handle that is
    // still counted here was never closed.
    void TearDown() override { EXPECT_EQ(state().openNow, 0) << "a device was left open"; }

    std::shared_ptr<platform::HidAccess> hid = platform::makeHidApiAccess();
};

TEST_F(HidApiAdapterTest, EnumerationMapsEveryFieldAndFreesTheList) {
    // The second device has no manufacturer string and a product name outside ASCII. The missing
    // string must come back as "", and the wide characters as UTF-8: U+00FC as C3 BC, U+03A9 as CE
    // A9 and U+1F4A1 as the four bytes F0 9F 92 A1.
    state().devices = {omega(),
                       {"/dev/hidraw0", 0x046D, 0xC52B, 0x0001, 6, std::nullopt, L"B\u00fcsylight \u03a9 \U0001F4A1"}};
    const auto list = hid->enumerate();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (platform::HidDeviceInfo{"/dev/hidraw3", 0x27BB, 0x3BCD, 0xFF00, 1, "PLENOM APS",
                                                "Busylight UC Omega"}));
    EXPECT_EQ(list[1], (platform::HidDeviceInfo{"/dev/hidraw0", 0x046D, 0xC52B, 0x0001, 6, "",
                                                "B\xC3\xBCsylight \xCE\xA9 \xF0\x9F\x92\xA1"}));
    EXPECT_EQ(state().freeCalls, 1);
}

TEST_F(HidApiAdapterTest, NoDeviceIsAnEmptyListNotAnError) {
    // An error text is set although nothing failed, so the adapter must not take the mere presence
    // of a text for a failure.
    state().globalError = L"No HID devices found in the system.";
    EXPECT_TRUE(hid->enumerate().empty());
    EXPECT_EQ(state().enumerateCalls, 1);
}

TEST_F(HidApiAdapterTest, FailuresCarryTheLibrarysErrorText) {
    state().initResult = -1;
    state().globalError = L"Couldn't create udev context";
    auto init = hid->init();
    ASSERT_FALSE(init.ok());
    EXPECT_EQ(init.error().message, "Couldn't create udev context");

    state().openFails = true;
    state().globalError = L"Failed to open a device: Permission denied";
    auto opened = hid->open(at("/dev/hidraw3"));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, "Failed to open a device: Permission denied");
    // The double notes the path even though the open fails, which shows that the adapter passed it
    // on unchanged and tried only once.
    EXPECT_EQ(state().opened, std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(HidApiAdapterTest, AnOpenDeviceWritesReportIdThenReportAndReadsWithoutWaiting) {
    auto opened = hid->open(at("/dev/hidraw3"));
    ASSERT_TRUE(opened.ok());
    auto device = std::move(opened).value();
    EXPECT_EQ(device->info().path, "/dev/hidraw3");
    // Non-blocking mode is switched on once, during the open, which is why the reads further down
    // can return at once with nothing queued.
    EXPECT_EQ(state().nonblocking, std::vector<int>{1});

    const auto& stop = KuandoCommand<OneOff>::stop().data();
    ASSERT_TRUE(device->writeOutputReport(0, stop).ok());
    ASSERT_EQ(state().writes.size(), 1u);
    // The report id goes in front of the report, so 64 report bytes make a transfer of 65.
    Bytes expected{0x00};
    expected.insert(expected.end(), stop.begin(), stop.end());
    EXPECT_EQ(state().writes[0], expected);

    state().writeResult = -1;
    state().deviceError = L"No such device";
    auto failed = device->writeOutputReport(0, stop);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "No such device");
    // With no error text to fetch, the failed write must still be an error, only with an empty
    // message. writeResult stays -1 from above.
    state().deviceError.reset();
    auto silent = device->writeOutputReport(0, stop);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().message, "");

    // Nothing is queued, and that is a success without a value, distinct from the failed read at
    // the end of the test.
    auto none = device->readInputReport(64);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
    // 80 bytes are queued but 64 are asked for, so the result is cut to 64.
    state().inputs.push_back(Bytes(80, '0'));
    auto one = device->readInputReport(64);
    ASSERT_TRUE(one.ok() && one.value());
    EXPECT_EQ(*one.value(), Bytes(64, '0'));
    state().readFails = true;
    EXPECT_FALSE(device->readInputReport(64).ok());

    device.reset();
    EXPECT_EQ(state().closes, 1);
}

// The light on the adapter: what reaches hidapi's write is one transfer of
// 0x00 and the 64 report bytes.
class LightOnHidApiDoubleTest : public HidApiAdapterTest {
protected:
    // The light goes first, then the loop runs whatever its destruction queued, and only then does
    // the base class count open devices. Counting earlier could see a device whose close is still
    // pending.
    void TearDown() override {
        light.reset();
        loop->runPending();
        HidApiAdapterTest::TearDown();
    }

    // Declared before the loop, which is taken from it. The light comes last, so it would also be
    // the first member destroyed.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<Busylight> light;
};

TEST_F(LightOnHidApiDoubleTest, StopReachesHidWriteOnceAsReportIdZeroAndSixtyFourBytes) {
    // Both entries share vendor and product id and differ in the fourth field, 0xFF01 against
    // 0xFF00. The unwanted one is listed first, so picking the first id match would open
    // /dev/hidraw1.
    state().devices = {{"/dev/hidraw1", 0x27BB, 0x3BCD, 0xFF01, 1, L"PLENOM APS", L"Busylight"}, omega()};
    light = std::make_unique<Busylight>(hid, log, 2s);
    loop->runPending();
    EXPECT_EQ(state().initCalls, 1);
    EXPECT_EQ(state().opened, std::vector<std::string>{"/dev/hidraw3"});
    EXPECT_EQ(log->lines,
              std::vector<std::string>{"Device connected: PLENOM APS Busylight UC Omega (USB Product ID: 3bcd)"});

    light->send(KuandoCommand<OneOff>::stop());
    ASSERT_EQ(state().writes.size(), 1u);
    const auto& stop = KuandoCommand<OneOff>::stop().data();
    Bytes expected{0x00};
    expected.insert(expected.end(), stop.begin(), stop.end());
    EXPECT_EQ(state().writes[0], expected);

    // The loop moves on by the same 2 s the light was built with, enough for one poll to read
    // these bytes and log the status.
    state().inputs.push_back(Bytes{'0', 'k'});
    loop->advance(2s);
    EXPECT_EQ(log->lines.back(), "PLENOM APS Busylight UC Omega (USB Product ID: 3bcd) status ok");

    // Unplugging is simulated by an empty enumeration. The next poll must notice it, log it and
    // close the handle exactly once.
    state().devices.clear();
    loop->advance(2s);
    EXPECT_EQ(log->lines.back(), "Device disconnected");
    EXPECT_EQ(state().closes, 1);
}

}  // namespace
