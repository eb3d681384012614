// Text and data forms of the models: the reader's error, the format error,
// and the bounds on what is read.

#include <gtest/gtest.h>

#include "DazErerKit/Models.h"

using namespace dazererkit;

namespace {

TEST(JsonText, ErrorsOfTextAndData)
{
    // "[1]" is valid JSON, so the reader accepts it and the refusal comes from the shape check,
    // with the other domain.
    const auto array = modelFromJsonString<CommandDataModel>("[1]");
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().domain, "JSONInitable");
    EXPECT_EQ(array.error().code, 1);
    EXPECT_EQ(array.error().description.size(), 12u);

    // The last text is a complete object with one brace too many: trailing characters are an error
    // too.
    for (const char* bad : {"", "{", "not json", "{\"a\":1}}"}) {
        const auto parsed = modelFromJsonString<CommandDataModel>(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().domain, kJsonReaderDomain) << bad;
    }
    // 200 arrays opened and closed again inside an object: the brackets balance, so a syntax check
    // alone would let this pass.
    std::string deep(200, '[');
    deep = "{\"a\":" + deep + std::string(200, ']') + "}";
    EXPECT_FALSE(modelFromJsonString<CommandDataModel>(deep));

    const std::string empty = "{}";
    const auto fromData = modelFromJsonData<CommandDataModel>(std::vector<uint8_t>(empty.begin(), empty.end()));
    ASSERT_TRUE(fromData);
    EXPECT_EQ(jsonString(*fromData), "{}");
    // The unset second member must be left out of the text, not written as null.
    const CommandDataModel command{"ping", std::nullopt};
    const auto data = jsonData(command);
    EXPECT_EQ(std::string(data.begin(), data.end()), R"({"command":"ping"})");
    EXPECT_EQ(modelFromJsonData<CommandDataModel>(data)->command, "ping");
}

} // namespace
