// zlib streams of pushes and their checksum.

#include <gtest/gtest.h>

#include "PayloadFixtures.h"

namespace {

using framework::Adler32;
using framework::Adler32Routine;
using framework::Bytes;
using framework::unzip;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Adler32Test, BothRoutinesAgreeInAnyChunking) {
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
    const auto system = framework::adler32(data, Adler32Routine::system);
    const auto loop = framework::adler32(data, Adler32Routine::builtInLoop);
    EXPECT_EQ(system.checksum, loop.checksum);

    Adler32 chunked(Adler32Routine::builtInLoop);
    chunked.advance(std::span(data).first(777));
    chunked.advance(std::span(data).subspan(777));
    EXPECT_EQ(chunked.checksum, system.checksum);

    EXPECT_EQ(Adler32().checksum, 1u);
    EXPECT_EQ(Adler32().description(), "00000001");
    EXPECT_EQ(framework::adler32(bytesOf("Wikipedia")).description(), "11e60398");
    EXPECT_EQ(framework::adler32(bytesOf("Wikipedia"), Adler32Routine::builtInLoop).description(), "11e60398");
}

TEST(UnzipTest, HeaderLengthAndTrailer) {
    const std::string text = "<message id='1'><body>Hello</body></message>";
    Bytes stream = pushfixtures::zlibStream(text);
    ASSERT_EQ(stream[0], 0x78);
    EXPECT_EQ(unzip(stream, false), bytesOf(text));

    // Both usual header forms pass; a header that is not a multiple of 31
    // or names another method does not.
    for (int level : {Z_BEST_COMPRESSION, Z_DEFAULT_COMPRESSION}) {
        EXPECT_EQ(unzip(pushfixtures::zlibStream(text, level), false), bytesOf(text)) << level;
    }
    Bytes bad = stream;
    bad[1] = 0x9D;
    EXPECT_EQ(unzip(bad, true), std::nullopt);
    bad = stream;
    bad[0] = 0x77;
    EXPECT_EQ(unzip(bad, true), std::nullopt);

    // A damaged trailer matters only when the check is asked for.
    Bytes damaged = stream;
    damaged.back() ^= 0xFF;
    EXPECT_EQ(unzip(damaged, true), bytesOf(text));
    EXPECT_EQ(unzip(damaged, false), std::nullopt);

    EXPECT_EQ(unzip(Bytes{0x78, 0x9C, 0, 0, 0, 1}, true), std::nullopt);
    EXPECT_EQ(unzip(Bytes{}, true), std::nullopt);
    // Data that ends early does not inflate.
    Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    cut.insert(cut.end(), {0, 0, 0, 0});
    EXPECT_EQ(unzip(cut, true), std::nullopt);
    // An empty input is a stream too.
    EXPECT_EQ(unzip(pushfixtures::zlibStream(""), false), Bytes{});
}

TEST(UnzipTest, InflationIsBounded) {
    const std::string atBound(framework::kMaxInflatedSize, 'a');
    EXPECT_EQ(unzip(pushfixtures::zlibStream(atBound), false)->size(), framework::kMaxInflatedSize);
    // A small stream that would inflate far past any push gives no value.
    const std::string bomb(framework::kMaxInflatedSize * 40 + 1, 'a');
    const Bytes stream = pushfixtures::zlibStream(bomb, Z_BEST_COMPRESSION);
    EXPECT_LT(stream.size(), 20000u);
    EXPECT_EQ(unzip(stream, true), std::nullopt);
}

}  // namespace
