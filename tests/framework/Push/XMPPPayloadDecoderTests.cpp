// The chat message a push carries.

#include <gtest/gtest.h>

#include "PayloadFixtures.h"
#include "framework/Push/XMPPPayloadDecoder.h"

namespace {

using framework::XMPPPayloadDecoder;
using pushfixtures::payload;

// Checks what can be read from the base64 text a push carries: an attribute or element by name,
// the message body, and whether the message is a command. The tests mostly pack a stanza with
// payload(), zlib first and base64 second, and hand the result to the decoder, which has to undo
// both steps. Input that cannot be decoded gives nullopt, or false for the command question, and
// no exception.
TEST(XMPPPayloadDecoderTest, ValuesOfAMessage) {
    const std::string p =
        payload("<message id='x' xmlns='jabber:client' id=\"A\" from=\"B/r\" to=\"me@x\"><body>Hello</body></message>");
    // The stanza has two id attributes. The one in single quotes, 'x', is passed over and the one
    // in double quotes is taken.
    EXPECT_EQ(XMPPPayloadDecoder::extract("id", p), "A");
    EXPECT_EQ(XMPPPayloadDecoder::extract("from", p), "B/r");
    EXPECT_EQ(XMPPPayloadDecoder::extract("body", p), "Hello");
    EXPECT_EQ(XMPPPayloadDecoder::extract("thread", p), std::nullopt);
    EXPECT_EQ(XMPPPayloadDecoder::extractMessageIfPossible(p), "Hello");
    EXPECT_FALSE(XMPPPayloadDecoder::extractIsCommand(p));
}

TEST(XMPPPayloadDecoderTest, Bodies) {
    struct Row {
        std::string stanza;
        std::optional<std::string> message;
        bool command;
    };
    // The body is matched as text and not parsed as XML: tag case is ignored, the first body wins
    // and "&amp;" stays as it is, while a line break inside or an attribute on the tag prevents a
    // match. "Encrypted command" and "Encrypted message" in exactly this case give no message, and
    // only the former counts as a command.
    const std::vector<Row> rows = {
        {"<message><BODY>Hi</BODY></message>", "Hi", false},
        {"<message><body>two\nlines</body></message>", std::nullopt, false},
        {"<message><body>first</body><body>second</body></message>", "first", false},
        {"<message><body>a &amp; b</body></message>", "a &amp; b", false},
        {"<message><body>Encrypted command</body></message>", std::nullopt, true},
        {"<message><body>Encrypted message</body></message>", std::nullopt, false},
        {"<message><body>encrypted message</body></message>", "encrypted message", false},
        {"<message><body xml:lang='en'>Hi</body></message>", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(XMPPPayloadDecoder::extractMessageIfPossible(payload(row.stanza)), row.message) << row.stanza;
        EXPECT_EQ(XMPPPayloadDecoder::extractIsCommand(payload(row.stanza)), row.command) << row.stanza;
    }
}

TEST(XMPPPayloadDecoderTest, PayloadsThatGiveNothing) {
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP(std::nullopt), std::nullopt);
    // An empty stanza decodes properly, so the result is an empty string and not nullopt.
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP(payload("")), "");
    EXPECT_EQ(XMPPPayloadDecoder::extract("id", payload("")), std::nullopt);
    // Base64 split into lines is not strict base64.
    std::string split = payload("<message id=\"A\"><body>Hello there</body></message>");
    split.insert(8, "\n");
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP(split), std::nullopt);
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP("not*base64"), std::nullopt);
    // Inflated bytes that are not UTF-8.
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP(payload("\xC3\x28")), std::nullopt);
    // C3 A9 is a complete two-byte UTF-8 sequence. In C3 28 above, the second byte is no
    // continuation byte.
    EXPECT_EQ(XMPPPayloadDecoder::extractXMPP(payload("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_FALSE(XMPPPayloadDecoder::extractIsCommand("%%%"));
}

TEST(XMPPPayloadDecoderTest, LargeBodiesAreReadWithoutHarm) {
    const std::string large(1 << 20, 'x');
    // A megabyte stanza inflates past the bound: no value, no crash.
    EXPECT_EQ(XMPPPayloadDecoder::extractMessageIfPossible(payload("<body>" + large + "</body>")), std::nullopt);
    // With its tags this stanza has 200013 bytes and still inflates, while the one above has
    // 1048589 and does not, so the bound lies between them.
    const std::string body(200000, 'y');
    EXPECT_EQ(XMPPPayloadDecoder::extractMessageIfPossible(payload("<body>" + body + "</body>")), body);
    // The quote that opens the id is not closed, so 200000 characters are searched and no partial
    // value comes back.
    EXPECT_EQ(XMPPPayloadDecoder::extract("id", payload("<m id=\"" + body)), std::nullopt);
}

}  // namespace
