/*
 * Runs a Busylight against a fake HID layer, a recording log and a hand-driven loop, so time
 * passes only when a test advances it. A typical test plugs devices into the fake, calls start()
 * for the first look, steps on with poll(), and compares log lines and recorded writes exactly.
 * Device changes and input reports show up only once the loop runs, whereas send() and sustain()
 * write or log before they return. takeLines() and newWrites() use up what they return, so an
 * assertion covers only what happened since the previous call, and moving one changes what the
 * next one sees.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BusyLight/Busylight.h"
#include "BusyLight/LightDevice.h"
#include "FakeHidAccess.h"
#include "RecordingLog.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

using busylight::Busylight;
using busylight::KuandoCommand;
using busylight::OneOff;
using busylight::Sustained;
using busylighttest::FakeHidAccess;
using busylighttest::lightInfo;
using busylighttest::RecordingLog;
using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kPoll = 2s;
// Matches the maker, product name and default product ID that lightInfo() fills in, so a change
// there has to be made here too.
const std::string kOmega = "PLENOM APS Busylight UC Omega (USB Product ID: 3bcd)";

Bytes bytes(const busylight::ReportBytes& data) { return {data.begin(), data.end()}; }
// The expected bytes come from the same command classes the light is given, so these tests check
// which command is written and when, not how it is encoded.
const Bytes kStop = bytes(KuandoCommand<OneOff>::stop().data());
const Bytes kBusy = bytes(KuandoCommand<Sustained>::busy().data());
const Bytes kRinging = bytes(KuandoCommand<Sustained>::ringing(7, 6).data());

class BusylightTest : public testing::Test {
protected:
    void TearDown() override {
        // Destroys the light while the loop, the fake and the log still exist, then runs whatever
        // is still queued before they go.
        light.reset();
        loop->runPending();
    }

    // The light, after its first look at the devices.
    Busylight& start() {
        light = std::make_unique<Busylight>(hid, log, kPoll);
        loop->runPending();
        return *light;
    }
    // One more look at the devices (and their input reports).
    void poll() { loop->advance(kPoll); }

    // Paths and bytes of the writes since the last call.
    std::vector<std::pair<std::string, Bytes>> newWrites() {
        // The fake's list of writes keeps growing, and seen marks how far it has been read. Failed
        // writes are in that list as well, so a test that cares whether one arrived looks at
        // delivered in hid->writes().
        std::vector<std::pair<std::string, Bytes>> out;
        for (; seen < hid->writes().size(); ++seen) {
            const auto& w = hid->writes()[seen];
            EXPECT_EQ(w.reportId, 0);
            out.emplace_back(w.path, w.bytes);
        }
        return out;
    }
    // Leaves the log empty, so calling it without using the result discards the lines so far.
    Lines takeLines() { return std::exchange(log->lines, {}); }

    // Members are destroyed in reverse order, so the light goes before the log, the fake and the
    // loop it uses. The loop is taken from mainQueue and must be declared after it.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    std::shared_ptr<FakeHidAccess> hid = std::make_shared<FakeHidAccess>();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<Busylight> light;
    std::size_t seen = 0;
};

// --- acceptance ---------------------------------------------------------

struct AcceptanceRow {
    // Becomes part of the test's name, so GoogleTest accepts only letters, digits and underscores
    // here.
    const char* name;
    platform::HidDeviceInfo info;
    bool accepted;
};

class AcceptanceTest : public BusylightTest, public testing::WithParamInterface<AcceptanceRow> {};

TEST_P(AcceptanceTest, AcceptsOnlyListedIdentifiersOnTheVendorPage) {
    const auto& row = GetParam();
    hid->plug(row.info);
    start();
    const Lines connected{"Device connected: " + busylight::deviceDescription(row.info)};
    EXPECT_EQ(takeLines(), row.accepted ? connected : Lines{});
    // A device that does not match is not even opened, and it leaves no line in the log.
    EXPECT_EQ(hid->opens(), row.accepted ? 1 : 0);

    light->send(KuandoCommand<OneOff>::stop());
    if (row.accepted) {
        EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{{row.info.path, kStop}}));
        EXPECT_EQ(takeLines(), Lines{});
    } else {
        EXPECT_TRUE(newWrites().empty());
        EXPECT_EQ(takeLines(), Lines{"No device"});
    }
}

// The third row pins down that vendor and product are checked separately, not as pairs. The
// rejected rows differ from an accepted light in a single field each, so a failure points at the
// check that broke.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptanceTest,
    testing::Values(AcceptanceRow{"Microchip_F848", lightInfo("/dev/hidraw0", 0x04D8, 0xF848), true},
                    AcceptanceRow{"Plenom_3BC0", lightInfo("/dev/hidraw0", 0x27BB, 0x3BC0), true},
                    AcceptanceRow{"ListsAreNotPaired", lightInfo("/dev/hidraw0", 0x04D8, 0x3BCF), true},
                    AcceptanceRow{"UnlistedProduct", lightInfo("/dev/hidraw0", 0x27BB, 0x3BC1), false},
                    AcceptanceRow{"UnlistedVendor", lightInfo("/dev/hidraw0", 0x27BC, 0x3BCD), false},
                    AcceptanceRow{"OtherUsagePage", lightInfo("/dev/hidraw0", 0x27BB, 0x3BCD, 0xFF01), false},
                    AcceptanceRow{"OtherUsage", lightInfo("/dev/hidraw0", 0x27BB, 0x3BCD, 0xFF00, 2), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusylightTest, CommandsGoToTheLaterLightAndOnlyItsRemovalEndsTheConnection) {
    start();
    hid->plug(lightInfo("/dev/hidraw1"));
    poll();
    hid->plug(lightInfo("/dev/hidraw2", 0x04D8, 0xF848));
    poll();
    // One connection line per light: when the second takes over from the first, no disconnection
    // is logged.
    EXPECT_EQ(takeLines().size(), 2u);
    light->send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{{"/dev/hidraw2", kStop}}));

    // The other light going away leaves the connection alone.
    hid->unplug("/dev/hidraw1");
    poll();
    EXPECT_EQ(takeLines(), Lines{});
    light->send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{{"/dev/hidraw2", kStop}}));

    hid->unplug("/dev/hidraw2");
    poll();
    EXPECT_EQ(takeLines(), Lines{"Device disconnected"});
    light->send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(takeLines(), Lines{"No device"});
    EXPECT_TRUE(newWrites().empty());
    // Neither light's handle may outlive its removal, including that of the one that was no longer
    // receiving commands.
    EXPECT_EQ(hid->openHandles(), 0);
}

TEST_F(BusylightTest, NothingIsLoggedWhileNothingChangesAndAReplugGetsNothingUntilTheNextCommand) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    for (int i = 0; i < 10; ++i) poll();
    EXPECT_EQ(takeLines(), Lines{"Device connected: " + kOmega});

    hid->unplug("/dev/hidraw0");
    poll();
    hid->plug(lightInfo("/dev/hidraw0"));
    poll();
    EXPECT_EQ(takeLines(), (Lines{"Device disconnected", "Device connected: " + kOmega}));
    // Thirty looks cover 60 s, five times the 12 s repeat period, so a repeat started by the
    // reconnection would show up here.
    for (int i = 0; i < 30; ++i) poll();
    EXPECT_TRUE(newWrites().empty());
    EXPECT_EQ(takeLines(), Lines{});
}

TEST_F(BusylightTest, ALightReplugCaughtBetweenTwoLooksIsTakenAsRemovedAndFoundAgain) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    // Same path again before the next look: the old handle's reads fail.
    hid->unplug("/dev/hidraw0");
    hid->plug(lightInfo("/dev/hidraw0"));
    poll();
    // The look that finds the old handle dead only drops the light; the new port at the same path
    // is opened by the look after it.
    EXPECT_EQ(takeLines(), (Lines{"Device connected: " + kOmega, "Device disconnected"}));
    poll();
    EXPECT_EQ(takeLines(), Lines{"Device connected: " + kOmega});
    EXPECT_EQ(hid->openHandles(), 1);
    light->send(KuandoCommand<OneOff>::stop());
    ASSERT_EQ(hid->writes().size(), 1u);
    // Both ports have the same path, so only delivered shows that the write went through the new
    // handle.
    EXPECT_TRUE(hid->writes()[0].delivered);
    EXPECT_EQ(takeLines(), Lines{});
}

// Where the system reports plugs and unplugs, a program without a light
// does not look for one at intervals, and reads a light's reports at
// intervals only while it is attached.
TEST_F(BusylightTest, WithChangeReportsTheDevicesAreLookedAtOnChangesAndReadOnlyWhileALightIsAttached) {
    // Has to be set before start(), because the fake consults it when the light asks to watch for
    // changes and otherwise declines.
    hid->reportsChanges = true;
    start();
    ASSERT_TRUE(hid->watched());
    loop->advance(10min);
    // Ten minutes would hold 300 looks at the 2 s interval; only the first one takes place.
    EXPECT_EQ(hid->enumerations, 1);

    hid->plug(lightInfo("/dev/hidraw0"));
    hid->reportChange();
    // The clock stands still here: the reported change alone leads to the look. The input report
    // below still needs a full interval to be read.
    loop->runPending();
    EXPECT_EQ(takeLines(), Lines{"Device connected: " + kOmega});
    hid->queueInput("/dev/hidraw0", std::vector<std::uint8_t>(64, '0'));
    poll();
    EXPECT_EQ(takeLines(), Lines{kOmega + " status ok"});

    hid->unplug("/dev/hidraw0");
    hid->reportChange();
    loop->runPending();
    EXPECT_EQ(takeLines(), Lines{"Device disconnected"});
    const int looks = hid->enumerations;
    loop->advance(10min);
    EXPECT_EQ(hid->enumerations, looks);

    light.reset();
    // Destroying the light cancels the watch, which clears the callback held by the fake.
    EXPECT_FALSE(hid->watched());
}

// A light that opens but whose every read fails: it is not found again
// every look with a pair of lines each time, but less and less often and
// with one line, until it reads fine again.
TEST_F(BusylightTest, ALightWhoseReadsKeepFailingIsLoggedOnceAndLookedForLessOften) {
    hid->plug(lightInfo("/dev/hidraw0"));
    hid->failReads("/dev/hidraw0", "Input/output error");
    start();
    // The first failure cannot be told from an ordinary removal, so it gets the usual pair of
    // lines, both within the first look.
    EXPECT_EQ(takeLines(), (Lines{"Device connected: " + kOmega, "Device disconnected"}));
    const int opensBefore = hid->opens();
    for (int i = 0; i < 900; ++i) poll();  // half an hour
    // The second connection is still announced, but its failure brings the warning in place of a
    // disconnection line; the later retries stay silent.
    EXPECT_EQ(takeLines(), (Lines{"Device connected: " + kOmega,
                                  kOmega + " cannot be read; tried again less and less often, without further lines"}));
    // Every look would have opened it 900 times; the retries stay few.
    EXPECT_LE(hid->opens() - opensBefore, 15);
    // The lower bound shows that retries go on at all. Together the bounds allow 5 to 15 opens in
    // 900 looks without fixing the exact waits.
    EXPECT_GE(hid->opens() - opensBefore, 5);

    // Fine again: connected at the next retry and its reports read; a
    // later failure is a plain disconnection again.
    hid->failReads("/dev/hidraw0", std::nullopt);
    // Allows up to 150 looks, or five minutes, for the next retry to come round, and stops as soon
    // as a handle stays open.
    for (int i = 0; i < 150 && !hid->openHandles(); ++i) poll();
    ASSERT_EQ(hid->openHandles(), 1);
    hid->queueInput("/dev/hidraw0", std::vector<std::uint8_t>(64, '0'));
    poll();
    // The silent retry that succeeded logs no connection line, so the report's status is the first
    // sign of recovery.
    EXPECT_EQ(takeLines(), Lines{kOmega + " status ok"});
    hid->failReads("/dev/hidraw0", "Input/output error");
    poll();
    EXPECT_EQ(takeLines(), Lines{"Device disconnected"});
}

TEST_F(BusylightTest, ALightThatCannotBeOpenedIsLoggedOnceAndTriedAgainWhenReplugged) {
    hid->plug(lightInfo("/dev/hidraw0"));
    hid->failOpen("/dev/hidraw0", "Permission denied");
    std::vector<std::string> published;
    start();
    auto token = light->devicePublisher().sink([&](const auto& d) { published.push_back(d->info().path); });
    // The device stays listed during these looks, yet the failure is not logged again.
    for (int i = 0; i < 5; ++i) poll();
    EXPECT_EQ(takeLines(), Lines{"Could not open " + kOmega + ": Permission denied"});
    light->send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(takeLines(), Lines{"No device"});

    hid->unplug("/dev/hidraw0");
    poll();
    // Plugging creates a new port without the open error, so nothing has to be cleared for this
    // attempt to succeed.
    hid->plug(lightInfo("/dev/hidraw0"));
    poll();
    EXPECT_EQ(takeLines(), Lines{"Device connected: " + kOmega});
    // The publisher emits only lights that were opened; the refused attempts left no entry.
    EXPECT_EQ(published, std::vector<std::string>{"/dev/hidraw0"});
}

TEST_F(BusylightTest, DevicePublisherEmitsOncePerAcceptanceAndReplaysNothing) {
    std::vector<std::string> early, late;
    auto earlyToken = start().devicePublisher().sink([&](const auto& d) { early.push_back(d->info().path); });
    hid->plug(lightInfo("/dev/hidraw0"));
    hid->plug(lightInfo("/dev/hidraw9", 0x27BB, 0x1111));  // ignored
    poll();
    // A second look with the same light attached must not emit it again.
    poll();
    // Subscribes while hidraw0 is already connected, so a publisher that replayed its latest value
    // would put that path in late.
    auto lateToken = light->devicePublisher().sink([&](const auto& d) { late.push_back(d->info().path); });
    poll();
    EXPECT_EQ(early, std::vector<std::string>{"/dev/hidraw0"});
    EXPECT_TRUE(late.empty());

    hid->unplug("/dev/hidraw0");
    poll();
    EXPECT_TRUE(late.empty());
    hid->plug(lightInfo("/dev/hidraw3"));
    poll();
    EXPECT_EQ(early, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw3"}));
    EXPECT_EQ(late, std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(BusylightTest, HidLibraryThatFailsToStartLogsOnceAndEveryCommandFindsNoDevice) {
    hid->initError = "no hidraw";
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    for (int i = 0; i < 5; ++i) poll();
    EXPECT_EQ(takeLines(), Lines{"Could not start HID access: no hidraw"});
    // After a failed init the devices are not even listed, although one is plugged in.
    EXPECT_EQ(hid->enumerations, 0);
    light->sustain(KuandoCommand<Sustained>::busy());
    EXPECT_EQ(takeLines(), Lines{"No device"});
}

// --- descriptions -------------------------------------------------------

TEST(DeviceDescriptionTest, NamesMissingPartsUnknownAndWritesTheIdInHex) {
    using busylight::deviceDescription;
    EXPECT_EQ(deviceDescription("", "Busylight", 0x3BCD), "Unknown Busylight (USB Product ID: 3bcd)");
    EXPECT_EQ(deviceDescription("PLENOM APS", "", 0xF848), "PLENOM APS Unknown (USB Product ID: f848)");
    // A missing ID is printed as -1 in 32 bits, hence eight f digits.
    EXPECT_EQ(deviceDescription("Kuando", "Alpha", std::nullopt), "Kuando Alpha (USB Product ID: ffffffff)");
    // Short numbers are padded with a space to two places, so 5 becomes a space and a 5.
    EXPECT_EQ(deviceDescription("A", "B", 5), "A B (USB Product ID:  5)");
    EXPECT_EQ(deviceDescription(lightInfo("/dev/hidraw0")), kOmega);
}

// --- input reports ------------------------------------------------------

struct InputRow {
    const char* name;
    Bytes report;
    std::string line;
};

class InputReportTest : public BusylightTest, public testing::WithParamInterface<InputRow> {};

TEST_P(InputReportTest, LogsTheLightsStatus) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    // Drops the connection line, so that only the report's line is compared.
    takeLines();
    hid->queueInput("/dev/hidraw0", GetParam().report);
    poll();
    EXPECT_EQ(takeLines(), Lines{GetParam().line});
}

Bytes padded(std::string text) {
    Bytes b(text.begin(), text.end());
    // Fills up to 64 bytes with zeros, and would cut a longer text to that length.
    b.resize(64, 0);
    return b;
}

// A first character 0 means ok, but only if the whole report is valid UTF-8. The undecodable rows
// all begin with 0 to show this: C3 28 lacks a continuation byte, C0 B0 is an overlong form of the
// character 0, E2 82 is the euro sign without its last byte AC, and ED A0 80 encodes the surrogate
// D800.
INSTANTIATE_TEST_SUITE_P(
    Table, InputReportTest,
    testing::Values(InputRow{"StartsWithZero", padded("0ready"), kOmega + " status ok"},
                    InputRow{"StartsWithOther", padded("1busy"), kOmega + " status nok"},
                    InputRow{"LeadingNul", padded(""), kOmega + " status nok"},
                    InputRow{"Empty", {}, kOmega + " status nok"},
                    InputRow{"NotUtf8", {'0', 0xC3, 0x28}, "Could not decode a report"},
                    InputRow{"Overlong", {'0', 0xC0, 0xB0}, "Could not decode a report"},
                    InputRow{"CutOff", {'0', 0xE2, 0x82}, "Could not decode a report"},
                    InputRow{"Surrogate", {'0', 0xED, 0xA0, 0x80}, "Could not decode a report"},
                    InputRow{"MultiByte", {'0', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x92, 0xA1}, kOmega + " status ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusylightTest, AReportWithNoLightConnectedCannotBeDecoded) {
    start();
    hid->plug(lightInfo("/dev/hidraw1"));
    poll();
    hid->plug(lightInfo("/dev/hidraw2"));
    poll();
    // Removing the later light does not hand the connection back to hidraw1, though its handle
    // stays open and is still read.
    hid->unplug("/dev/hidraw2");
    poll();
    takeLines();
    // The first light still reads its reports, but no light is connected.
    hid->queueInput("/dev/hidraw1", padded("0"));
    poll();
    EXPECT_EQ(takeLines(), Lines{"Could not decode a report"});
}

// --- sending and sustaining on the fake clock ----------------------------

TEST_F(BusylightTest, StopWhileBusyIsSustainedWritesStopOnceAndEndsTheRepeats) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    light->sustain(KuandoCommand<Sustained>::busy());
    // Busy is written at 0 s and again at 12 s, just before the stop. The following 60 s would
    // hold five more repeats if the timer were still running.
    loop->advance(12s);
    light->send(KuandoCommand<OneOff>::stop());
    loop->advance(60s);
    EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{
                               {"/dev/hidraw0", kBusy}, {"/dev/hidraw0", kBusy}, {"/dev/hidraw0", kStop}}));
}

TEST_F(BusylightTest, ASecondSustainReplacesTheFirstAndRepeatsEveryTwelveSeconds) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    light->sustain(KuandoCommand<Sustained>::busy());
    loop->advance(5s);
    light->sustain(KuandoCommand<Sustained>::ringing(7, 6));
    EXPECT_EQ(newWrites().size(), 2u);
    // Ringing starts at 5 s, so its first repeat is due at 17 s. This wait ends 1 ms before that
    // and passes 12 s, where a surviving busy timer would have written.
    loop->advance(12s - 1ms);
    EXPECT_TRUE(newWrites().empty());
    for (int tick = 0; tick < 3; ++tick) {
        // The first step supplies the missing millisecond; the repeats then fall at 17, 29 and 41
        // s.
        loop->advance(tick == 0 ? 1ms : 12s);
        EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{{"/dev/hidraw0", kRinging}}));
    }
    EXPECT_EQ(takeLines().size(), 1u);  // only "Device connected"
}

TEST_F(BusylightTest, TicksAfterARemovalFailOnTheOldLightAndAReplugGetsNothingUntilTheNextCommand) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    light->sustain(KuandoCommand<Sustained>::busy());
    hid->unplug("/dev/hidraw0");
    poll();
    EXPECT_EQ(hid->openHandles(), 1);  // the timer keeps its light open
    loop->advance(10s);                // first tick at 12 s
    hid->plug(lightInfo("/dev/hidraw0"));
    poll();
    loop->advance(10s);  // and at 24 s, still to the removed light
    auto writes = hid->writes();
    // One write from sustain() itself at 0 s, then the ticks at 12 s and 24 s. The replug was
    // noticed at 14 s, so the second tick fails even though a working light is connected.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_TRUE(writes[0].delivered);
    EXPECT_FALSE(writes[1].delivered);
    EXPECT_FALSE(writes[2].delivered);
    EXPECT_EQ(takeLines(), (Lines{"Device connected: " + kOmega, "Device disconnected",
                                  "Eror in sending: No such device", "Device connected: " + kOmega,
                                  "Eror in sending: No such device"}));
    // One handle belongs to the new light, the other is the removed light's, still held by the
    // timer.
    EXPECT_EQ(hid->openHandles(), 2);

    // The next command reaches the new light and releases the old one.
    seen = writes.size();
    light->send(KuandoCommand<OneOff>::stop());
    EXPECT_EQ(hid->openHandles(), 1);
    loop->advance(60s);
    ASSERT_EQ(hid->writes().size(), 4u);
    EXPECT_TRUE(hid->writes()[3].delivered);
    EXPECT_EQ(newWrites(), (std::vector<std::pair<std::string, Bytes>>{{"/dev/hidraw0", kStop}}));
    EXPECT_EQ(takeLines(), Lines{});
}

TEST_F(BusylightTest, SustainWithoutALightLogsNoDeviceAndCancelsTheEarlierTimer) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    light->sustain(KuandoCommand<Sustained>::busy());
    hid->unplug("/dev/hidraw0");
    poll();
    takeLines();
    light->sustain(KuandoCommand<Sustained>::ringing(0, 6));
    EXPECT_EQ(takeLines(), Lines{"No device"});
    // The failed sustain() has still ended the busy timer, and with it the last hold on the
    // removed light's handle.
    EXPECT_EQ(hid->openHandles(), 0);
    loop->advance(60s);
    EXPECT_EQ(hid->writes().size(), 1u);
    EXPECT_EQ(takeLines(), Lines{});
}

TEST_F(BusylightTest, AFailedWriteIsLoggedAndTheTimerGoesOn) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    takeLines();
    hid->failWrites("/dev/hidraw0", "Broken pipe");
    light->sustain(KuandoCommand<Sustained>::busy());
    loop->advance(12s);
    // One line for the immediate write and one for the tick at 12 s: a failure does not stop the
    // repeats.
    EXPECT_EQ(takeLines(), (Lines{"Eror in sending: Broken pipe", "Eror in sending: Broken pipe"}));
    // The fake goes on failing, because writeError is still set; only its text changes.
    hid->failWrites("/dev/hidraw0", "");
    loop->advance(12s);
    EXPECT_EQ(takeLines(), Lines{"Unknown kernel error $@"});
    // The attempts at 0, 12 and 24 s are all recorded, failed or not.
    EXPECT_EQ(newWrites().size(), 3u);
}

TEST_F(BusylightTest, WithoutALightSendAndSustainLogNoDeviceAndWriteNothing) {
    start();
    light->send(KuandoCommand<OneOff>::reset());
    light->sustain(KuandoCommand<Sustained>::busy());
    // Had sustain() started a timer without a light, its ticks would add lines or writes during
    // this minute.
    loop->advance(60s);
    EXPECT_EQ(takeLines(), (Lines{"No device", "No device"}));
    EXPECT_TRUE(hid->writes().empty());
}

TEST_F(BusylightTest, DestroyingTheLightStopsTheTimerAndClosesTheLight) {
    hid->plug(lightInfo("/dev/hidraw0"));
    start();
    light->sustain(KuandoCommand<Sustained>::busy());
    light.reset();
    loop->advance(60s);
    // Only the immediate write remains; the five ticks that would fall within the 60 s never come.
    EXPECT_EQ(newWrites().size(), 1u);
    EXPECT_EQ(hid->openHandles(), 0);
}

}  // namespace
