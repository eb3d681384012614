#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

TEST(Utf8Test, WellFormedAndMalformedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA4", true},              // two bytes
        {"\xE2\x82\xAC", true},          // three bytes
        {"\xF0\x9F\x98\x80", true},      // four bytes
        {"\xC3", false},                 // cut at the end
        {"\xC3\x28", false},             // no continuation byte
        {"\xC0\xAF", false},             // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // past U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << c.bytes.size();
}

}  // namespace
