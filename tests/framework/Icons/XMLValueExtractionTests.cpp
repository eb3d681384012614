// Values picked out of small XML texts.

#include <gtest/gtest.h>

#include "framework/Icons/IconInfo.h"

namespace {

using framework::extractXMLAttributeValue;
using framework::extractXMLTagContent;

TEST(XMLValueExtractionTest, TagContent) {
    struct Row {
        std::string tag;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"callid", "<x><CALLID>42</CALLID></x>", "42"},
        {"from", "<from>a</from><from>b</from>", "a"},
        {"empty", "<empty></empty>", ""},
        {"open", "<open>never closed", std::nullopt},
        {"body", "<body>two\nlines</body>", std::nullopt},
        // The name is literal text: pattern characters in it match only
        // themselves and never change what is searched for.
        {"a.b", "<aXb>1</aXb><a.b>2</a.b>", "2"},
        {"x|y", "<y>1</y>", std::nullopt},
        {"(", "<(>ok</(>", "ok"},
        {"a+", "<aaa>1</aaa>", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(extractXMLTagContent(row.tag, row.text), row.expected) << row.tag;
}

TEST(XMLValueExtractionTest, AttributeValue) {
    EXPECT_EQ(extractXMLAttributeValue("id", R"(<m ID="7" id="8"/>)"), "7");
    EXPECT_EQ(extractXMLAttributeValue("id", R"(<m id=""/>)"), "");
    EXPECT_EQ(extractXMLAttributeValue("id", R"(<m id='7'/>)"), std::nullopt);
    EXPECT_EQ(extractXMLAttributeValue(".*", R"(<m id="7"/>)"), std::nullopt);
}

}  // namespace

namespace {

// Values are looked for in push payloads and server answers of any length:
// a long body is searched without exhausting the stack.
TEST(XMLValueExtractionTest, LongTextsAreSearched) {
    const std::string body(200000, 'x');
    EXPECT_EQ(framework::extractXMLTagContent("body", "<body>" + body + "</body>"), body);
    EXPECT_EQ(framework::extractXMLTagContent("body", "<body>" + body), std::nullopt);
    EXPECT_EQ(framework::extractXMLAttributeValue("id", "<m id=\"" + body + "\"/>"), body);
    // An opening on an earlier line does not hide a complete value on a later one.
    EXPECT_EQ(framework::extractXMLTagContent("b", "<b>a\n<B>c</b>"), "c");
}

}  // namespace
