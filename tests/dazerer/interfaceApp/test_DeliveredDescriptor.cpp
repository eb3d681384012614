// The delivered descriptor's text is byte for byte what the general JSON
// writer makes of the same members, for every kind of text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/interfaceApp/DeliveredDescriptor.h"

using duzi::DeliveredDescriptor;

namespace {

// Builds the expected text. A default nlohmann object keeps its keys sorted, so the order of the
// assignments here has no influence on the output.
std::string generalText(const DeliveredDescriptor& d)
{
    nlohmann::json j;
    j["address"] = d.sender;
    j["address_full"] = d.addressFull;
    j["address_cc"] = d.addressCc;
    j["address_full_cc"] = d.addressFullCc;
    j["dev_id"] = d.deviceId;
    j["msg_id"] = d.msgId;
    j["content"] = d.content;
    j["subject"] = d.subject;
    j["sibling"] = d.sibling;
    j["sec"] = true;
    j["msg_type"] = d.msgType;
    // Indent -1 gives one compact line, and false leaves valid UTF-8 unescaped. The replace
    // handler writes U+FFFD for broken bytes; the default handler would throw on a text such as
    // "cut \xc3".
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

TEST(DeliveredDescriptor, TextIsWhatTheGeneralWriterWrites)
{
    std::string controls;
    // Starts at 0, so the text begins with a NUL byte. Appending by character keeps it, where a C
    // string literal would end there.
    for (int c = 0; c < 0x20; ++c) {
        controls += static_cast<char>(c);
    }
    const std::vector<std::string> texts = {
        "", "plain text", "quote \" backslash \\ slash / del \x7f", controls,
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // two, three and four bytes
        "cut \xc3", "lone \x80 byte", "surrogate \xed\xa0\x80", "overlong \xc0\xaf",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Chooses the member that gets the text: 0 content, 1 subject, 2 addressCc. The same
        // number varies the other types, with sibling true for 1 and msgType 0, 7 or 14.
        for (const int member : {0, 1, 2}) {
            DeliveredDescriptor d;
            d.sender = "alice@example.com";
            d.addressFull = "alice@example.com/phone";
            d.deviceId = "1001";
            d.msgId = "2f1c3a30-4b1d-11ee-9c55-0242ac120002";
            d.content = "hello";
            d.sibling = member == 1;
            d.msgType = static_cast<uint32_t>(member * 7);
            (member == 0 ? d.content : member == 1 ? d.subject : d.addressCc) = text;
            EXPECT_EQ(duzi::deliveredDescriptorJson(d), generalText(d));
        }
    }
}
