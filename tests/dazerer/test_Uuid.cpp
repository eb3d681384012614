/*
 * Tests the making, reading, parsing and printing of UUIDs. Time-based ones are unpacked into
 * their fields to check version, variant, order and the time read back; random ones are checked
 * for version 4. Parsing runs over valid and slightly damaged texts, and a valid one is followed
 * through printing and unpacking.
 */
#include "dazerer/Utilities.h"
#include "dazerer/Uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace duzi;

namespace {
std::string upper(const uuid_t uu)
{
    // 36 characters and the terminator.
    char text[37];
    uuid_unparse(uu, text);
    return text;
}
} // namespace

TEST(Uuid, TimeBasedHasVersionVariantAndRandomNode)
{
    uuid_t uu;
    uuid_generate_time(uu);
    const std::string text = upper(uu);
    ASSERT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout the version digit is at index 14 and the variant digit at 19. The
    // variant bits 10 allow 8, 9, A or B there.
    EXPECT_EQ(text[14], '1');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(uuid_type(uu), 1);
    EXPECT_EQ(uuid_variant(uu), 1);
    EXPECT_EQ(uu[10] & 0x01, 0x01) << "multicast bit marks a node that is no hardware address";

    const std::string viaUtilities = Utilities::generateUuidTime();
    EXPECT_EQ(viaUtilities.size(), 36u);
    EXPECT_EQ(viaUtilities[14], '1');
    EXPECT_TRUE(Utilities::isUuid(viaUtilities));
}

TEST(Uuid, TimeStampsStrictlyIncrease)
{
    uint64_t previous = 0;
    uuid_t last;
    // Gives the first comparison in the loop a defined value to work on.
    uuid_clear(last);
    for (int i = 0; i < 2000; ++i) {
        uuid_t uu;
        uuid_generate_time(uu);
        uuid_fields f{};
        uuid_unpack(uu, &f);
        // Puts the 60-bit time together from its three parts. The mask removes the version digit:
        // 0x11EE adds 0x1EE as the top bits.
        const uint64_t t = (uint64_t{f.time_hi_and_version & 0x0FFFu} << 48) | (uint64_t{f.time_mid} << 32) | f.time_low;
        ASSERT_GT(t, previous) << i;  // also within one microsecond
        previous = t;
        EXPECT_NE(uuid_compare(uu, last), 0);
        uuid_copy(last, uu);
    }
}

TEST(Uuid, TimeIsReadBackWithOffset)
{
    uuid_t now, later;
    uuid_generate_time(now);
    uuid_generate_time_with_offset(1000000, later);
    struct timeval tvNow {}, tvLater {};
    const time_t secondsNow = uuid_time(now, &tvNow);
    uuid_time(later, &tvLater);
    // The microsecond part may be negative: from 5.9 s to 7.0 s it is 2000000 - 900000 = 1100000.
    const int64_t micros = (int64_t{tvLater.tv_sec} - tvNow.tv_sec) * 1000000 + (tvLater.tv_usec - tvNow.tv_usec);
    EXPECT_GE(micros, 1000000);
    // The second UUID is made a little later than the first, so the gap is the offset plus that
    // delay, for which 200 ms are allowed.
    EXPECT_LT(micros, 1000000 + 200000);
    EXPECT_LE(std::abs(static_cast<long>(secondsNow - std::time(nullptr))), 2);
    EXPECT_EQ(uuid_time(now, nullptr), secondsNow);
}

TEST(Uuid, ParseAcceptsOnlyTheExactForm)
{
    struct Case {
        const char* text;
        int result;
    };
    // The fifth text has the right length of 36 but a digit in place of the last dash, so a length
    // check alone would let it through.
    const Case cases[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", 0},
        {"00112233-4455-6677-8899-aabbccddeeff", 0},
        {"00112233-4455-6677-8899-AABBCCDDEEFF0", -1},
        {"00112233-4455-6677-8899-AABBCCDDEEF", -1},
        {"00112233-4455-6677-8899AABBCCDDEEFF0", -1},
        {"00112233-4455-6677-8899-AABBCCDDEEFG", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        uuid_t uu;
        EXPECT_EQ(uuid_parse(c.text, uu), c.result) << c.text;
    }
    uuid_t uu;
    ASSERT_EQ(uuid_parse("00112233-4455-6677-8899-aabbccddeeff", uu), 0);
    EXPECT_EQ(upper(uu), "00112233-4455-6677-8899-AABBCCDDEEFF");
    char lower[37];
    uuid_unparse_lower(uu, lower);
    EXPECT_STREQ(lower, "00112233-4455-6677-8899-aabbccddeeff");
    uuid_fields f{};
    uuid_unpack(uu, &f);
    EXPECT_EQ(f.time_low, 0x00112233u);
    EXPECT_EQ(f.time_mid, 0x4455u);
    EXPECT_EQ(f.time_hi_and_version, 0x6677u);
    // The variant bits stay in clock_seq, and the version stays in time_hi_and_version: unpacking
    // masks nothing.
    EXPECT_EQ(f.clock_seq, 0x8899u);
    EXPECT_EQ(f.node[5], 0xFF);
    // The type is the top digit of 0x6677, and the variant comes from 0x88, whose top bits are 10.
    EXPECT_EQ(uuid_type(uu), 6);
    EXPECT_EQ(uuid_variant(uu), 1);
}

TEST(Uuid, RandomIsVersionFourAndVariantsDecode)
{
    for (int i = 0; i < 50; ++i) {
        uuid_t uu;
        uuid_generate(uu);
        EXPECT_EQ(uuid_type(uu), 4);
        EXPECT_EQ(uuid_variant(uu), 1);
        EXPECT_FALSE(uuid_is_null(uu));
    }
    uuid_t uu;
    uuid_clear(uu);
    EXPECT_TRUE(uuid_is_null(uu));
    struct Case {
        uint8_t byte8;
        int variant;
    };
    // The leading bits of byte 8 decide: 0 gives variant 0, 10 gives 1, 110 gives 2 and 111 gives
    // 3. Each pair of values is the lowest and highest byte of its group.
    for (const Case c : {Case{0x00, 0}, Case{0x7F, 0}, Case{0x80, 1}, Case{0xBF, 1}, Case{0xC0, 2}, Case{0xDF, 2},
                         Case{0xE0, 3}, Case{0xFF, 3}}) {
        uu[8] = c.byte8;
        EXPECT_EQ(uuid_variant(uu), c.variant) << int(c.byte8);
    }
}
