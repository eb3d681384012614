// The IP address survey on plain interface lists: which interfaces count,
// how addresses are cut and deduplicated, and the token rule.

#include "AddressSurvey.h"
#include "InterfaceTable.h"

#include "LogCollector.h"

#include <pjsipkit/network/IPAddressInfo.h>
#include <pjsipkit/network/NetworkInterface.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using sip::IPAddressInfo;
using sip::netdetail::AddressEntry;
using Prefix = sip::IPAddressInfo::NetworkPrefix;

// Both helpers fill the second and last fields with the same values for every entry, so the tests
// vary only interface name, family and text.
AddressEntry v4(std::string name, std::string text) { return AddressEntry{std::move(name), 1, AF_INET, std::move(text), false}; }
AddressEntry v6(std::string name, std::string text) { return AddressEntry{std::move(name), 1, AF_INET6, std::move(text), false}; }

// Reference values: first 12 hex digits of SHA-256 over the sorted, joined texts.
constexpr const char* kEmptySet = "e3b0c44298fc";
// These fingerprints are written out instead of being computed with the code under test, so a
// change in sorting, joining or cutting shows up as a mismatch.
constexpr const char* k10002 = "cb5f37b47628";             // "10.0.0.2"
constexpr const char* k10002_10003 = "1a46e91790d9";       // "10.0.0.2" "10.0.0.3"
constexpr const char* k10002_fe80_1 = "9b3d1eccbf83";      // "10.0.0.2" "fe80::1"
constexpr const char* k2001db8_2_fe80_1 = "363fd2fc9589";  // "2001:db8::2" "fe80::1"

// Type, admitting prefix and survey admission are checked separately because they don't follow
// from each other: "br0" has no prefix yet is surveyed, and "lo:1" has type other yet is kept out
// like "lo".
TEST(NetworkInterfaceClasses, LinuxNamesMapToTheirClassAndSurveyAdmission) {
    struct Case {
        const char* name;
        sip::NetworkInterfaceType type;
        std::optional<Prefix> admittedAs;
        // Defaults to true, so only the two loopback rows have to spell it out.
        bool surveyed = true;
    };
    const Case cases[] = {
        {"eth0", sip::NetworkInterfaceType::wiredEthernet, Prefix::wifi},
        {"enp3s0", sip::NetworkInterfaceType::wiredEthernet, Prefix::wifi},
        {"en5", sip::NetworkInterfaceType::wiredEthernet, Prefix::wifi},
        {"wlan0", sip::NetworkInterfaceType::wifi, Prefix::wifi},
        {"wlp2s0", sip::NetworkInterfaceType::wifi, Prefix::wifi},
        {"wwan0", sip::NetworkInterfaceType::cellular, Prefix::cellular},
        {"wwp0s20f0u6", sip::NetworkInterfaceType::cellular, Prefix::cellular},
        {"tun0", sip::NetworkInterfaceType::other, Prefix::vpn},
        {"wg0", sip::NetworkInterfaceType::other, Prefix::vpn},
        {"utun3", sip::NetworkInterfaceType::other, Prefix::vpn},
        {"lo", sip::NetworkInterfaceType::loopback, std::nullopt, false},
        {"lo:1", sip::NetworkInterfaceType::other, std::nullopt, false},
        {"br0", sip::NetworkInterfaceType::other, std::nullopt},
        {"usb0", sip::NetworkInterfaceType::other, std::nullopt},
        {"pdp_ip1", sip::NetworkInterfaceType::other, std::nullopt},
        {"ipsec0", sip::NetworkInterfaceType::other, std::nullopt},
        {"awdl0", sip::NetworkInterfaceType::other, std::nullopt},
        {"bridge0", sip::NetworkInterfaceType::other, std::nullopt},
        {"docker0", sip::NetworkInterfaceType::other, std::nullopt},
        {"veth12ab", sip::NetworkInterfaceType::other, std::nullopt},
        {"tap0", sip::NetworkInterfaceType::other, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sip::networkInterfaceTypeForName(c.name), c.type);
        EXPECT_EQ(IPAddressInfo::admittingPrefix(c.name), c.admittedAs);
        EXPECT_EQ(IPAddressInfo::admittedToSurvey(c.name), c.surveyed);
    }
}

// The raw values are matched whole. This is separate from admittingPrefix, which accepts "eth0"
// although "eth" is no raw value.
TEST(NetworkInterfaceClasses, RawValuesAreExactlyTheClassicNamesInOrder) {
    const auto all = IPAddressInfo::allCases();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(IPAddressInfo::rawValue(all[0]), "en");
    EXPECT_STREQ(IPAddressInfo::rawValue(all[1]), "pdp_ip0");
    EXPECT_STREQ(IPAddressInfo::rawValue(all[2]), "utun");
    // Round trip: turning a case into its text and back must give the same case.
    for (auto p : all) EXPECT_EQ(IPAddressInfo::fromRawValue(IPAddressInfo::rawValue(p)), p);
    // Near misses: empty, wrong case ("EN"), too short ("pdp_ip"), and too long or numbered
    // differently ("utun0", "pdp_ip1"). A prefix or case-insensitive match would let some of them
    // through.
    for (const char* other : {"", "eth", "EN", "pdp_ip", "pdp_ip1", "utun0", "wl"}) {
        EXPECT_FALSE(IPAddressInfo::fromRawValue(other).has_value()) << other;
    }
}

TEST(AddressSurvey, CollectsEveryInterfaceButLoopbackOnceWithoutZone) {
    const auto sets = sip::netdetail::collectAddresses({
        v4("lo", "127.0.0.1"),
        v6("lo", "::1"),
        v4("eth0", "10.0.0.2"),
        v6("eth0", "fe80::1%eth0"),
        v4("eth0:1", "10.0.0.9"),    // alias label of eth0
        v4("wlan0", "10.0.0.2"),     // same address on another interface
        v6("wwan0", "2001:db8::5"),
        v6("tun0", "fd00::7%tun0%x"),  // cut at the first "%"
        v4("vpeer0", "10.9.9.9"),
        v4("docker0", "172.17.0.1"),
        v4("lo:1", "127.0.0.2"),
        v4("eth1", ""),  // a failed conversion is collected as the empty text
    });
    // The empty text sorts first and stays a member, so a failed conversion still counts as an
    // IPv4 entry.
    EXPECT_EQ(sets.v4, (std::set<std::string>{"", "10.0.0.2", "10.0.0.9", "10.9.9.9", "172.17.0.1"}));
    EXPECT_EQ(sets.v6, (std::set<std::string>{"fe80::1", "2001:db8::5", "fd00::7"}));
}

// Each row runs entries through collectAddresses and ipAddressInfoFromSets. The "any" value is
// expected in the token of each family that has addresses, and "-" in the token of a family that
// has none.
TEST(AddressSurvey, TokenIsTheFingerprintOfAllAddressesForEveryFamilyPresent) {
    struct Case {
        const char* label;
        std::vector<AddressEntry> entries;
        const char* any;
        bool hasV4, hasV6;
    };
    const Case cases[] = {
        {"empty", {}, kEmptySet, false, false},
        {"v4 only", {v4("eth0", "10.0.0.2")}, k10002, true, false},
        {"v4 order and duplicates do not matter",
         {v4("wlan0", "10.0.0.3"), v4("eth0", "10.0.0.2"), v4("eth1", "10.0.0.3")}, k10002_10003, true, false},
        {"both families", {v6("eth0", "fe80::1%eth0"), v4("eth0", "10.0.0.2")}, k10002_fe80_1, true, true},
        {"v6 only", {v6("eth0", "fe80::1%eth0"), v6("eth0", "2001:db8::2")}, k2001db8_2_fe80_1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const IPAddressInfo info = sip::netdetail::ipAddressInfoFromSets(sip::netdetail::collectAddresses(c.entries));
        EXPECT_EQ(info.token().anyToken, c.any);
        // Family tokens are the fingerprint of all addresses, not of the family.
        EXPECT_EQ(info.token().v4Token, c.hasV4 ? std::string(c.any) : "-");
        EXPECT_EQ(info.token().v6Token, c.hasV6 ? std::string(c.any) : "-");
        EXPECT_EQ(info.hasIPv4(), c.hasV4);
        EXPECT_EQ(info.hasIPv6(), c.hasV6);
    }
}

// A list that could not be read (nullopt) gives the same token as an empty one, so a caller can't
// tell the two apart by the token. Only the log differs from a successful survey, which writes
// three lines.
TEST(AddressSurvey, UnreadableListGivesTheEmptySurveyWithoutLogLines) {
    auto log = std::make_shared<sipcoretest::LogCollector>(true);
    sip::SIPLogger::shared().setExternalLogger(log);
    const IPAddressInfo info = sip::netdetail::surveyAddresses(std::nullopt);
    // The logger is shared, so the collector is taken out before the checks; otherwise it would go
    // on receiving lines from later tests.
    sip::SIPLogger::shared().setExternalLogger(nullptr);

    EXPECT_EQ(info.token(), (sip::IPToken{kEmptySet, "-", "-"}));
    EXPECT_FALSE(info.hasIPv4());
    EXPECT_FALSE(info.hasIPv6());
    EXPECT_TRUE(log->lines().empty());
}

TEST(AddressSurvey, WritesTheThreeSurveyLines) {
    auto log = std::make_shared<sipcoretest::LogCollector>(true);
    sip::SIPLogger::shared().setExternalLogger(log);
    sip::netdetail::InterfaceTable table;
    // The loopback entry is there to be left out: with it counted, the summary line would say 2 v4
    // addresses instead of 1.
    table.addresses = {v4("eth0", "10.0.0.2"), v6("eth0", "fe80::1%eth0"), v4("lo", "127.0.0.1")};
    (void)sip::netdetail::surveyAddresses(table);
    sip::SIPLogger::shared().setExternalLogger(nullptr);

    // The whole vector is compared, so the order of the lines, their number and their exact
    // wording, spelling included, are all fixed here.
    EXPECT_EQ(log->lines(),
              (std::vector<std::string>{
                  "info:v4: [\"10.0.0.2\"]@generateIPInfo()",
                  "info:v6: [\"fe80::1\"]@generateIPInfo()",
                  std::string("info:IPToken with 1 v4 Adresses and 1 v6 Adresses IPToken(anyToken: \"") +
                      k10002_fe80_1 + "\", v4Token: \"" + k10002_fe80_1 + "\", v6Token: \"" + k10002_fe80_1 +
                      "\")@generateIPInfo()",
              }));
}

// Invalid input is replaced by U+FFFD, which is the bytes EF BF BD in UTF-8. The letter after an
// escape is a 'z' on purpose: a hex digit such as 'b' would be read as part of the escape.
TEST(AddressSurvey, RepairsInvalidUTF8) {
    using sip::netdetail::repairedUTF8;
    EXPECT_EQ(repairedUTF8("fe80::1"), "fe80::1");
    EXPECT_EQ(repairedUTF8("a\xC3\xA4z"), "a\xC3\xA4z");              // valid two-byte sequence stays
    EXPECT_EQ(repairedUTF8("a\xFFz"), "a\xEF\xBF\xBDz");              // invalid byte
    // E2 82 is a proper start of a three-byte sequence that breaks off, so both bytes together
    // become one replacement character.
    EXPECT_EQ(repairedUTF8("a\xE2\x82"), "a\xEF\xBF\xBD");            // truncated sequence
    // '(' is 0x28, outside the continuation range 80 to BF, so only C3 is replaced and '(' is read
    // again as a character of its own.
    EXPECT_EQ(repairedUTF8("\xC3(x"), "\xEF\xBF\xBD(x");              // bad continuation keeps the next byte
    // ED A0 80 would encode U+D800. After ED the second byte may be at most 9F, so the sequence
    // already fails at A0 and each of the three bytes gets its own replacement.
    EXPECT_EQ(repairedUTF8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
