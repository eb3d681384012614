/*
 * Pins down the results of the Utilities helpers for strings, wiping, byte packing, times, percent
 * coding, UUID shape, hex dumps and health records. The tests are independent of each other and
 * mostly compare a call with a fixed value. Many cases sit at the edges, where the helpers have
 * rules of their own: dropped trailing fields, incomplete escapes, capped differences and
 * shortened dumps.
 */
#include "dazerer/Constants.h"
#include "dazerer/Utilities.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace duzi;

TEST(Utilities, SplitString)
{
    using Fields = std::vector<std::string>;
    struct Case {
        std::string data;
        std::string delimiter;
        Fields fields;
    };
    // Leading and inner empty fields are kept, trailing ones are dropped: "a,," gives just "a". A
    // lone "," still gives one empty field. An empty text, an empty delimiter or ",," gives no
    // fields, whereas a single comma that does not occur returns the whole text.
    const Case cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,b,", ",", {"a", "b"}},
        {"a,,", ",", {"a"}},
        {",a", ",", {"", "a"}},
        {",", ",", {""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {}},
        {"a,b", "", {}},
        {"a,b", ",,", {}},
        {"abc", ",", {"abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*Utilities::splitString(c.data, c.delimiter), c.fields) << "'" << c.data << "'";
    }
}

TEST(Utilities, Trim)
{
    std::string s = " \t\n\v\f\rword one \r\n";
    EXPECT_EQ(Utilities::trim(s), "word one");
    // s is assigned again before each call, so each check starts from untrimmed text even if the
    // call edits its argument in place.
    s = "  x  ";
    EXPECT_EQ(Utilities::ltrim(s), "x  ");
    s = "  x  ";
    EXPECT_EQ(Utilities::rtrim(s), "  x");
    s = " \t ";
    EXPECT_EQ(Utilities::trim(s), "");
}

TEST(Utilities, WipeClearsBytes)
{
    // A full buffer: anything that grows the string before wiping would move
    // the secret and leave the old copy behind.
    std::string secret(57, 's');
    secret.shrink_to_fit();
    // Pointer and length are taken before the wipe, because afterwards the string is empty and no
    // longer tells which bytes to look at.
    const char* data = secret.data();
    const size_t length = secret.size();
    Utilities::wipeString(secret);
    EXPECT_TRUE(secret.empty());
    // The heap buffer stays the string's own after clear(): its bytes are zero.
    ASSERT_EQ(secret.data(), data);
    EXPECT_EQ(std::string(data, length), std::string(length, '\0'));

    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Utilities::wipeMemory(buffer, sizeof(buffer));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
}

TEST(Utilities, BigEndianPacking)
{
    const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Utilities::load16(in), 0x0102u);
    // The first byte has the highest weight: for 1, 2, 3, 4 this is 0x01020304.
    EXPECT_EQ(Utilities::load32(in), (1u << 24) + (2u << 16) + (3u << 8) + 4u);
    EXPECT_EQ(Utilities::load64(in), 0x0102030405060708ull);
    uint8_t out[8];
    Utilities::store64(1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    Utilities::store32(0xA1B2C3D4u, out);
    EXPECT_EQ(Utilities::load32(out), 0xA1B2C3D4u);
    Utilities::store16(0xBEEF, out);
    // A store followed by a load would agree in either byte order, so the bytes themselves are
    // checked here: the high byte BE comes first.
    EXPECT_EQ(out[0], 0xBE);
    EXPECT_EQ(out[1], 0xEF);
}

TEST(Utilities, UtcTimeTexts)
{
    EXPECT_EQ(Utilities::getIsoTimeUtc(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Utilities::getIsoTimeUtc(1709622489), "2024-03-05T07:08:09Z");
    // 1005 ms is one second and 5 ms, and the fraction is padded to three digits.
    EXPECT_EQ(Utilities::getIsoTimeUtcMs(1005), "1970-01-01T00:00:01.005Z");
    EXPECT_EQ(Utilities::getIsoTimeUtcMs(1709622489045), "2024-03-05T07:08:09.045Z");
    EXPECT_EQ(Utilities::getIsoTimeUtc().size(), 20u);
    const int64_t now = Utilities::currentTimeMillis();
    // Also catches a wrong unit, since the time in seconds would be about a thousand times
    // smaller.
    EXPECT_GT(now, 1700000000000);
}

TEST(Utilities, Difference)
{
    // The third argument caps the size of the result: 10 - 3 is 7 and becomes 5, while -7 under a
    // cap of 100 stays.
    EXPECT_EQ(Utilities::getDifference(10, 3, 5), 5);
    EXPECT_EQ(Utilities::getDifference(3, 10, 100), -7);
    EXPECT_EQ(Utilities::getDifference(4, 4, 9), 0);
    // A cap beyond the signed range is itself limited to INT64_MAX, so the negative result still
    // fits an int64_t.
    EXPECT_EQ(Utilities::getDifference(0, UINT64_MAX, UINT64_MAX), -INT64_MAX);
}

TEST(Utilities, PercentCoding)
{
    const std::string text = "a b/\xc3\xbc";
    EXPECT_EQ(Utilities::uriEncode(text), "a%20b%2F%C3%BC");
    // Punctuation that many encoders leave alone is escaped as well. Text outside ASCII is escaped
    // byte by byte, as the two UTF-8 bytes C3 BC show.
    EXPECT_EQ(Utilities::uriEncode("-._~+"), "%2D%2E%5F%7E%2B");
    EXPECT_EQ(Utilities::uriDecode("a%20b%2F%C3%BC"), text);
    EXPECT_EQ(Utilities::uriDecode("a%2fb"), "a/b");
    // An escape that is cut short or has no hex digits passes through unchanged, and '+' is not
    // turned into a space.
    EXPECT_EQ(Utilities::uriDecode("100%"), "100%");
    EXPECT_EQ(Utilities::uriDecode("%4"), "%4");
    EXPECT_EQ(Utilities::uriDecode("%zz+"), "%zz+");
}

TEST(Utilities, RemovePostFix)
{
    struct Case {
        std::string text;
        std::string postfix;
        std::string result;
    };
    // The postfix may be followed by one more character, which goes with it, but not by two. It
    // also stays if nothing stands before it, so the result does not become empty.
    const Case cases[] = {
        {"alice_lim0", "_lim0", "alice"},
        {"alice_lim0x", "_lim0", "alice"},
        {"alice_lim0xy", "_lim0", "alice_lim0xy"},
        {"alice", "_lim0", "alice"},
        {"_lim0", "_lim0", "_lim0"},
        {"alice", "", "alice"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*Utilities::removePostFix(c.text, c.postfix), c.result) << c.text;
    }
}

TEST(Utilities, IsUuid)
{
    EXPECT_TRUE(Utilities::isUuid("00112233-4455-6677-8899-aabbccddeeff"));
    // What counts is five groups parted by dashes; neither the length of a group nor its digits
    // are checked here.
    EXPECT_TRUE(Utilities::isUuid("a-b-c-d-e"));
    EXPECT_FALSE(Utilities::isUuid("a-b-c-d"));
    EXPECT_FALSE(Utilities::isUuid("a-b-c-d-e-f"));
}

TEST(Utilities, Hexdump)
{
    // The 15 bytes without a value are zero. A row holds 16 bytes behind a hex offset, so 18 bytes
    // need a second row, 0010, with two.
    const uint8_t data[18] = {0x00, 0x01, 0xAB};
    auto dump = Utilities::hexdump("title", data, sizeof(data));
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(*dump,
              "title\n0000 00 01 ab 00 00 00 00 00 00 00 00 00 00 00 00 00\n0010 00 00\n");
    EXPECT_EQ(Utilities::hexdump("t", nullptr, 4), nullptr);
    std::vector<uint8_t> big(4096, 0x5A);
    auto longDump = Utilities::hexdump("big", big.data(), big.size());
    // In full, 4096 bytes would take 256 rows of 53 characters, over 13000 in all, so a size below
    // 2000 shows that long input is cut.
    EXPECT_LT(longDump->size(), 2000u);
    EXPECT_EQ(longDump->back(), '\n');
}

TEST(Utilities, HealthStatus)
{
    // The old value is a plain string: it must be replaced by the new object, while the unrelated
    // key survives.
    nlohmann::json result = {{"st_health", "old"}, {"other", 1}};
    Utilities::createHealthStatus(HEALTH_CODE_XMPP_HEARTBEAT, 3, "heartbeat", "timeout", "xmpp", result);
    EXPECT_EQ(result["st_health"].size(), 5u);
    // nlohmann::json keeps object keys sorted, so the text does not depend on the order in which
    // they were set.
    EXPECT_EQ(result.dump(),
              R"({"other":1,"st_health":{"code":-802,"error":"timeout","reason":"heartbeat","sub_code":3,"type":"xmpp"}})");
}
