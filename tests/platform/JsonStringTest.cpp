#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/JsonString.h"

namespace {

using platform::BadUtf8;

// Stored records and the peers' messages were written by the general JSON
// writer before; texts written directly must read back byte for byte the same.
TEST(JsonStringTest, ValidTextsAreWrittenAsTheGeneralWriterWritesThem) {
    const std::string texts[] = {
        "",
        "plain words",
        "a \"quote\" and a back\\slash",
        std::string("nul\0in the middle", 17),
        "\b\f\n\r\t",
        "\x01\x1f",               // the other controls as \u00xx
        "del\x7f stays",          // DEL is not a control the writer escapes
        "/ is not escaped",
        "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",  // two, three and four bytes
    };
    for (const auto& text : texts) {
        for (const auto bad : {BadUtf8::Refuse, BadUtf8::Replace}) {
            std::string out = "[";
            ASSERT_TRUE(platform::appendJsonString(out, text, bad)) << nlohmann::json(text).dump();
            EXPECT_EQ(out, "[" + nlohmann::json(text).dump()) << nlohmann::json(text).dump();
        }
    }
    std::string out;
    platform::appendJsonString(out, "\x01\x1f\"\\");
    EXPECT_EQ(out, R"("\u0001\u001f\"\\")");
}

TEST(JsonStringTest, InvalidUtf8IsRefusedOrEachBadByteReplaced) {
    struct Case {
        std::string text;
        std::string replaced;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"cut \xC3", "\"cut " + fffd + "\""},
        {"\xC3(", "\"" + fffd + "(\""},
        {"\xC0\xAF", "\"" + fffd + fffd + "\""},                       // overlong
        {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},            // surrogate
        {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""}, // past U+10FFFF
        {"\xFF\"", "\"" + fffd + "\\\"\""},
        {"\xE2\x82 ok \xC3\xA4", "\"" + fffd + fffd + " ok \xC3\xA4\""},
    };
    for (const auto& c : cases) {
        std::string refused;
        EXPECT_FALSE(platform::appendJsonString(refused, c.text, BadUtf8::Refuse)) << c.replaced;
        std::string replaced;
        ASSERT_TRUE(platform::appendJsonString(replaced, c.text, BadUtf8::Replace));
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_TRUE(nlohmann::json::accept(replaced)) << c.replaced;
    }
}

}  // namespace
