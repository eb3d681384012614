/*
 * Pins the exact 64 bytes of the light's commands and the rules for building them. A table
 * compares whole reports with literal bytes, and further tests recompute the checksum for every
 * volume and ringtone, so a mistake in one expected row does not hide a mistake in the rule.
 * Compile-time checks cover which literals are accepted and which marker type offers which
 * command, and death tests cover arguments out of range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "BusyLight/KuandoCommand.h"

using busylight::KuandoCommand;
using busylight::OneOff;
using busylight::ReportBytes;
using busylight::Sustained;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 64 bytes from the leading body bytes and the two checksum bytes; bytes
// in between are 00 and bytes 59-61 FF.
ReportBytes expected(const Bytes& body, std::uint8_t high, std::uint8_t low) {
    // The braces zero the array, which supplies the 00 bytes between the body and the trailer.
    ReportBytes r{};
    std::copy(body.begin(), body.end(), r.begin());
    r[59] = r[60] = r[61] = 0xFF;
    r[62] = high;
    r[63] = low;
    return r;
}

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Row {
    std::string name;
    ReportBytes actual;
    ReportBytes wanted;
};

class CommandBytesTest : public testing::TestWithParam<Row> {};

TEST_P(CommandBytesTest, HasTheReportBytes) {
    const auto& row = GetParam();
    EXPECT_EQ(row.actual, row.wanted);
}

// The constructor takes a reference to an array and reads the length from its type, so the byte
// needs a named array.
const std::uint8_t kOneByte[] = {0x20};

// The last two arguments are the sum of bytes 0 to 61, high byte first. For reset that is 0x20 +
// 0x01 + 3 * 0xFF = 798, or 0x031E.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandBytesTest,
    testing::Values(
        Row{"reset", KuandoCommand<OneOff>::reset().data(), expected({0x20, 0x01}, 0x03, 0x1E)},
        Row{"stop", KuandoCommand<OneOff>::stop().data(),
            expected({0x11, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x81}, 0x04, 0x1A)},
        Row{"busy", KuandoCommand<Sustained>::busy().data(),
            expected({0x11, 0x01, 0x64, 0x00, 0x00, 0xF0, 0x00, 0x80, 0x10}, 0x04, 0xF3)},
        Row{"ringing_7_6", KuandoCommand<Sustained>::ringing(7, 6).data(),
            expected({0x11, 0x01, 0x64, 0x32, 0x00, 0x0C, 0x0C, 0xB7, 0x10}, 0x04, 0x84)},
        Row{"ringing_0_6", KuandoCommand<Sustained>::ringing(0, 6).data(),
            expected({0x11, 0x01, 0x64, 0x32, 0x00, 0x0C, 0x0C, 0xB0, 0x10}, 0x04, 0x7D)},
        Row{"ringing_0_0", KuandoCommand<Sustained>::ringing(0, 0).data(),
            expected({0x11, 0x01, 0x64, 0x32, 0x00, 0x0C, 0x0C, 0x80, 0x10}, 0x04, 0x4D)},
        Row{"ringing_7_15", KuandoCommand<Sustained>::ringing(7, 15).data(),
            expected({0x11, 0x01, 0x64, 0x32, 0x00, 0x0C, 0x0C, 0xFF, 0x10}, 0x04, 0xCC)},
        Row{"literal_20", KuandoCommand<OneOff>(kOneByte).data(), expected({0x20}, 0x03, 0x1D)}),
    [](const auto& info) { return info.param.name; });

TEST(KuandoCommandTest, EveryCommandCarriesTheTrailerAndItsChecksum) {
    std::vector<ReportBytes> all{KuandoCommand<OneOff>::reset().data(), KuandoCommand<OneOff>::stop().data(),
                                 KuandoCommand<Sustained>::busy().data()};
    for (std::uint8_t v = 0; v <= 7; ++v) {
        for (std::uint8_t t = 0; t <= 15; ++t) {
            auto data = KuandoCommand<Sustained>::ringing(v, t).data();
            // Byte 7 packs both arguments: volume in the low three bits, ringtone in the four
            // above, top bit set. Volume 7 with ringtone 6 gives 128 + 48 + 7 = 183, or 0xB7.
            EXPECT_EQ(data[7], 0x80 + 8 * t + v) << int(v) << "/" << int(t);
            all.push_back(data);
        }
    }
    for (const auto& d : all) {
        ASSERT_EQ(d.size(), 64u);
        EXPECT_EQ(d[59], 0xFF);
        EXPECT_EQ(d[60], 0xFF);
        EXPECT_EQ(d[61], 0xFF);
        unsigned sum = 0;
        for (int i = 0; i < 62; ++i) sum += d[i];
        // The sum needs two bytes, since the three FF bytes alone add up to 765.
        EXPECT_EQ(d[62] * 256 + d[63], sum);
    }
}

TEST(KuandoCommandTest, AFullLiteralHasItsLastFiveBytesOverwrittenByTheTrailer) {
    std::uint8_t literal[64];
    for (int i = 0; i < 64; ++i) literal[i] = 0x01;
    const auto data = KuandoCommand<OneOff>(literal).data();
    for (int i = 0; i < 59; ++i) EXPECT_EQ(data[i], 0x01) << i;
    EXPECT_EQ(data[59], 0xFF);
    EXPECT_EQ(data[60], 0xFF);
    EXPECT_EQ(data[61], 0xFF);
    // 59 bytes of 01 and three of FF give 824, so the checksum bytes are 0x03 and 0x38. The
    // literal's own last five bytes must not count.
    const unsigned sum = 59 + 3 * 0xFF;
    EXPECT_EQ(data[62], sum >> 8);
    EXPECT_EQ(data[63], sum & 0xFF);
}

TEST(KuandoCommandTest, StaticCommandsAreBuiltOnce) {
    // Equal addresses show that the calls return one shared object and not a fresh copy.
    EXPECT_EQ(&KuandoCommand<OneOff>::reset(), &KuandoCommand<OneOff>::reset());
    EXPECT_EQ(&KuandoCommand<OneOff>::stop(), &KuandoCommand<OneOff>::stop());
    EXPECT_EQ(&KuandoCommand<Sustained>::busy(), &KuandoCommand<Sustained>::busy());
}

// An empty literal or one longer than a report does not compile, and the
// marker decides which static commands exist.
static_assert(std::is_constructible_v<KuandoCommand<OneOff>, const std::uint8_t (&)[1]>);
static_assert(std::is_constructible_v<KuandoCommand<OneOff>, const std::uint8_t (&)[64]>);
static_assert(!std::is_constructible_v<KuandoCommand<OneOff>, const std::uint8_t (&)[65]>);
static_assert(!std::is_default_constructible_v<KuandoCommand<Sustained>>);
// Asking inside a concept turns a missing member into false; naming it directly would stop the
// build.
template <class C>
concept HasBusy = requires { C::busy(); };
template <class C>
concept HasStop = requires { C::stop(); };
static_assert(HasBusy<KuandoCommand<Sustained>> && !HasBusy<KuandoCommand<OneOff>>);
static_assert(HasStop<KuandoCommand<OneOff>> && !HasStop<KuandoCommand<Sustained>>);

TEST(KuandoCommandDeathTest, RingingRefusesAVolumeOrRingtoneOutOfRange) {
    EXPECT_DEATH(KuandoCommand<Sustained>::ringing(8, 6), "volume above 7");
    EXPECT_DEATH(KuandoCommand<Sustained>::ringing(7, 16), "ringtone above 15");
    // Masking to three bits would turn 255 into the valid volume 7, so this shows that the value
    // is refused and not trimmed.
    EXPECT_DEATH(KuandoCommand<Sustained>::ringing(255, 0), "volume above 7");
}

}  // namespace
