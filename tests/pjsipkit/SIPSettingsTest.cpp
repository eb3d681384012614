/*
 * Checks the settings object in three ways: the values a new instance holds, reads that follow
 * writes, and text reads while another thread replaces the text. The defaults are mostly compared
 * through tables of name, actual value and expected value, so a changed default is reported by
 * name. Each test builds its own instance, and no write in one test reaches another.
 */
#include <pjsipkit/SIPSettings.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using sip::SIPSettings;

TEST(SIPSettings, FreshInstanceHoldsEveryDefault) {
    const SIPSettings s;
    struct BoolCase {
        const char* name;
        bool value;
        bool expected;
    };
    const BoolCase bools[] = {
        {"autoRegisterOnForeground", s.autoRegisterOnForeground(), true},
        {"autoRestartOnReachabilityChangedWithAccountRegistered",
         s.autoRestartOnReachabilityChangedWithAccountRegistered(), true},
        {"autoRestartOnForeground", s.autoRestartOnForeground(), false},
        {"autoRestartOnReachabilityChangedWithoutAccountRegistered",
         s.autoRestartOnReachabilityChangedWithoutAccountRegistered(), false},
        {"restartOnManualTimeout", s.restartOnManualTimeout(), false},
        {"ignoreDuplicateIncomingCalls", s.ignoreDuplicateIncomingCalls(), true},
        {"ignoreIncomingCallsWithoutQVPushID", s.ignoreIncomingCallsWithoutQVPushID(), false},
        {"useVOIPPush", s.useVOIPPush(), true},
        {"allowMultibleThreads", s.allowMultibleThreads(), true},
        {"callKitMode", s.callKitMode(), false},
        {"ignorePAssertedIdentity", s.ignorePAssertedIdentity(), false},
        {"reinviteCallsAfterNetChange", s.reinviteCallsAfterNetChange(), false},
        {"autoPlayOnBelegt", s.autoPlayOnBelegt(), true},
        {"resetTransportInPrepareForInactivity", s.resetTransportInPrepareForInactivity(), true},
        {"disableCallDumpCreation", s.disableCallDumpCreation(), true},
        {"logApiCalls", s.logApiCalls(), false},
        {"extendedStringLog", s.extendedStringLog(), false},
        {"useIPv6", s.useIPv6(), false},
        {"doNotDuplicateStartPJAudio", s.doNotDuplicateStartPJAudio(), true},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong default.
    for (const auto& c : bools) EXPECT_EQ(c.value, c.expected) << c.name;

    struct DoubleCase {
        const char* name;
        double value;
        double expected;
    };
    const DoubleCase doubles[] = {
        {"pushSleepForRegistration", s.pushSleepForRegistration(), 0.4},
        {"pushRegistryStartDelay", s.pushRegistryStartDelay(), 0.0},
        {"maximumNumberOfDayOfLogfiles", s.maximumNumberOfDayOfLogfiles(), 7.0},
        {"timeintervallForEndingPushBackgroundtask", s.timeintervallForEndingPushBackgroundtask(), 7.5},
        {"timeintervallForWaitingToResetTransport", s.timeintervallForWaitingToResetTransport(), 2.0},
        {"extraTimeBeforeEndingBackgroundTask", s.extraTimeBeforeEndingBackgroundTask(), 1.5},
    };
    // Compares with a tolerance of a few units in the last place, as values such as 0.4 have no
    // exact binary form.
    for (const auto& c : doubles) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.name;

    EXPECT_EQ(s.appIdentifier(), "default");
    EXPECT_EQ(s.defaultLogFileName(), "PJSUAlog.pjlog");
    EXPECT_EQ(s.appName(), "");
    EXPECT_EQ(s.rootCAListPath(), "");
    EXPECT_EQ(s.pushCallIDHeader(), "X-VL-CALLID");
    EXPECT_EQ(s.poolSize(), 1000);
    // Vector equality covers the order too, so moving a header within the list fails as well as
    // adding or dropping one.
    EXPECT_EQ(s.observedHeaders(),
              (std::vector<std::string>{"X-Calltype", "X-Media", "X-UID", "X-QV-Push", "X-VL-CALLID",
                                        "P-Asserted-Identity", "Reason", "X-Asterisk-HangupCauseCode"}));
    // Only the form of the operator's STUN server is fixed: host, colon, 3478.
    const std::string stun = s.defaultStunName();
    // Must stop the test when it fails: on a text shorter than 5 the subtraction below would wrap
    // round. More than 5 characters also leaves at least one for the host.
    ASSERT_GT(stun.size(), 5u);
    EXPECT_EQ(stun.substr(stun.size() - 5), ":3478");
    // The first colon is the one before the port, so the host holds none. For "stun.a.test:3478",
    // 16 characters long, find gives 11, which is 16 - 5.
    EXPECT_EQ(stun.find(':'), stun.size() - 5);
}

TEST(SIPSettings, WritesTakeEffectAtTheNextRead) {
    SIPSettings s;
    s.setAppIdentifier("device-42");
    s.setPoolSize(4000);
    s.setUseIPv6(true);
    s.setObservedHeaders({"X-One"});
    EXPECT_EQ(s.appIdentifier(), "device-42");
    EXPECT_EQ(s.poolSize(), 4000);
    EXPECT_TRUE(s.useIPv6());
    // The new list replaces the eight default headers; it is not added to them.
    EXPECT_EQ(s.observedHeaders(), std::vector<std::string>{"X-One"});
}

// A reader on another thread sees the old or the new text, never a mix.
TEST(SIPSettings, TextReplacedWholeUnderConcurrentReads) {
    SIPSettings s;
    // The two texts differ in both length and letter, so a read that mixed them would equal
    // neither.
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string v = s.appName();
            // Empty is allowed because the reader may run before the first write, while the name
            // still has its default.
            if (!(v.empty() || v == a || v == b)) ++torn;
        }
    });
    // Even steps write b and odd steps a, so every write really changes the text.
    for (int i = 0; i < 20000; ++i) s.setAppName(i % 2 ? a : b);
    // Must come before join(), or the reader would loop for ever; the join then ends the reader
    // before the locals it refers to go away.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
