// A received descriptor reads the same through the direct reader as through
// the general JSON reader, for the form the XMPP client writes and for the
// forms the direct reader leaves alone; texts that are no JSON object within
// the bounds are refused by both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dazerer/interfaceApp/ReceivedDescriptor.h"
#include "dazerer/util/BoundedJson.h"

using duzi::ReceivedDescriptor;

namespace {

// The usual form: compact, as the XMPP client dumps it.
std::string usualDescriptor()
{
    nlohmann::json d;
    d["address"] = "alice@example.com";
    d["address_full"] = "alice@example.com/phone";
    d["address_cc"] = "";
    d["address_full_cc"] = "";
    d["msg_id"] = "2f1c3a30-4b1d-11ee-9c55-0242ac120002";
    d["sec"] = true;
    d["content"] = std::string(300, 'Q') + "==";
    d["xmpp_content"] = "Encrypted message";
    d["o_src_id"] = "1001";
    d["o_iv"] = "AAECAwQFBgcICQoLDA0ODw==";
    d["o_keys"] = nlohmann::json::array(
        {{{"o_rid", "2001"}, {"o_k_d", "a2V5"}, {"o_pre", false}}, {{"o_rid", "2002"}, {"o_k_d", "b3RoZXI="}}});
    return d.dump();
}

void expectSame(const ReceivedDescriptor::Text& a, const ReceivedDescriptor::Text& b, const char* name)
{
    EXPECT_EQ(a.ok, b.ok) << name;
    EXPECT_EQ(a.value, b.value) << name;
}

void expectSame(const ReceivedDescriptor& a, const ReceivedDescriptor& b)
{
    expectSame(a.msgId, b.msgId, "msg_id");
    expectSame(a.sender, b.sender, "address");
    expectSame(a.content, b.content, "content");
    expectSame(a.xmppContent, b.xmppContent, "xmpp_content");
    expectSame(a.sourceDeviceId, b.sourceDeviceId, "o_src_id");
    expectSame(a.iv, b.iv, "o_iv");
    expectSame(a.addressFull, b.addressFull, "address_full");
    expectSame(a.addressCc, b.addressCc, "address_cc");
    expectSame(a.addressFullCc, b.addressFullCc, "address_full_cc");
    expectSame(a.subject, b.subject, "subject");
    expectSame(a.xmppId, b.xmppId, "xmpp_id");
    EXPECT_EQ(a.secure.ok, b.secure.ok);
    EXPECT_EQ(a.secure.value, b.secure.value);
    EXPECT_EQ(a.sibling.ok, b.sibling.ok);
    EXPECT_EQ(a.sibling.value, b.sibling.value);
    EXPECT_EQ(a.hasKeys, b.hasKeys);
    ASSERT_EQ(a.keys.size(), b.keys.size());
    for (size_t i = 0; i < a.keys.size(); ++i) {
        EXPECT_EQ(a.keys[i].isObject, b.keys[i].isObject) << "key " << i;
        expectSame(a.keys[i].rid, b.keys[i].rid, "o_rid");
        expectSame(a.keys[i].keyData, b.keys[i].keyData, "o_k_d");
    }
}

} // namespace

TEST(ReceivedDescriptor, EveryDescriptorReadsAsTheGeneralReaderReadsIt)
{
    struct Case {
        std::string text;
        bool direct;  // the direct reader takes it (no detour through a tree)
    };
    const std::string usual = usualDescriptor();
    const std::vector<Case> cases = {
        {usual, true},
        {" \n{ \"msg_id\" : \"m\" , \"o_keys\" : [ ] }\t", true},
        // Null members read as missing; escapes within ASCII are unescaped.
        {R"({"msg_id":null,"sec":null,"o_keys":null,"subject":"a\"b\\c\/d\n\u0041"})", true},
        {R"({"address":"\u00e9l\u00e8ve@example.com","content":"x"})", false},  // escape beyond ASCII
        {"{\"address\":\"\xc3\xa9l\xc3\xa8ve@example.com\"}", true},           // raw UTF-8
        // Members of another kind: not ok, and the same either way.
        {R"({"msg_id":5,"address":"a","sec":"yes","o_keys":{"o_rid":"1"}})", false},
        {R"({"o_keys":[{"o_rid":2001,"o_k_d":"a"},"text",{"o_k_d":7}]})", false},
        {R"({"o_keys":"none","sibling":1})", false},
        // A repeated member: the general reader takes the last one.
        {R"({"msg_id":"first","msg_id":"second"})", false},
        {R"({"o_keys":[{"o_rid":"1","o_rid":"2"}]})", false},
        // Unknown members of every kind are passed over.
        {R"({"extra":{"a":[1,-2,{"b":[true,false,null]}]},"msg_id":"m","n":0})", true},
        {R"({"extra":1.5,"msg_id":"m"})", false},
        {R"({"extra":1e3,"msg_id":"m"})", false},
        {R"({"extra":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]],"msg_id":"m"})", false},  // deeper than the direct reader goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = duzi::parseBoundedJson(c.text);
        ASSERT_TRUE(parsed && parsed->is_object());
        const ReceivedDescriptor general = duzi::readReceivedDescriptor(*parsed);
        ReceivedDescriptor direct;
        EXPECT_EQ(duzi::scanReceivedDescriptor(c.text, direct), c.direct);
        if (c.direct) {
            expectSame(direct, general);
        }
        auto read = duzi::parseReceivedDescriptor(c.text);
        ASSERT_TRUE(read.has_value());
        expectSame(*read, general);
    }
}

TEST(ReceivedDescriptor, TextsThatAreNoObjectWithinTheBoundsAreRefused)
{
    std::string deep = "{\"a\":" + std::string(70, '[') + std::string(70, ']') + "}";
    std::string large = "{\"content\":\"" + std::string(duzi::JSON_DEFAULT_MAX_BYTES, 'Q') + "\"}";
    const std::vector<std::string> texts = {
        "", "[]", "\"text\"", "{", R"({"msg_id":"m"} x)", R"({"msg_id":"m",})", R"({"msg_id":"m" "sec":true})",
        "{\"msg_id\":\"\xc3\"}", "{\"msg_id\":\"a\x01\"}", R"({"sec":tru})", R"({"msg_id":"m"}{})", deep, large,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        ReceivedDescriptor direct;
        EXPECT_FALSE(duzi::scanReceivedDescriptor(text, direct));
        EXPECT_FALSE(duzi::parseReceivedDescriptor(text).has_value());
    }
}
