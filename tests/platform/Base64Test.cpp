#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Base64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Base64Test, EncodesEveryTailLengthWithPadding) {
    struct Case {
        Bytes in;
        const char* out;
    };
    const Case cases[] = {
        {{}, ""},
        {bytesOf("f"), "Zg=="},
        {bytesOf("fo"), "Zm8="},
        {bytesOf("foo"), "Zm9v"},
        {bytesOf("foob"), "Zm9vYg=="},
        {{0xFF, 0xEF, 0xFE}, "/+/+"},  // top bits and both non-alphanumeric symbols
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::base64Encode(c.in), c.out) << c.out;
    }
}

TEST(Base64Test, DecodesPaddedTextAndRoundTrips) {
    struct Case {
        const char* in;
        Bytes out;
    };
    const Case cases[] = {
        {"", {}},
        {"Zg==", bytesOf("f")},
        {"Zm8=", bytesOf("fo")},
        {"Zm9v", bytesOf("foo")},
        {"Zm9vYmFy", bytesOf("foobar")},
        {"/+/+", {0xFF, 0xEF, 0xFE}},
    };
    for (const auto& c : cases) {
        auto decoded = platform::base64Decode(c.in);
        ASSERT_TRUE(decoded.has_value()) << c.in;
        EXPECT_EQ(*decoded, c.out) << c.in;
    }
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(platform::base64Decode(platform::base64Encode(all)), all);
}

TEST(Base64Test, RejectsMalformedText) {
    const char* cases[] = {
        "Zg",         // bad length: padding left off
        "Zm9vY",      // bad length
        "Zg=",        // bad length
        "Z===",       // '=' before the third place of a group
        "====",       // nothing but padding
        "Zg==Zm9v",   // padding before the last group
        "Zm=v",       // data after padding
        "Zm9v Zg==",  // whitespace
        "Zm9v\nZg==", // line break
        "Zm9-",       // URL-safe alphabet is not standard base64
        "Zm9_",
        "Zm9*",       // outside any alphabet
    };
    for (const char* c : cases) {
        EXPECT_FALSE(platform::base64Decode(c).has_value()) << c;
    }
    // A NUL inside the text is outside the alphabet too.
    EXPECT_FALSE(platform::base64Decode(std::string("Zm9\0", 4)).has_value());
}

}  // namespace
