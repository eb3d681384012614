// The check of received messages on their raw bytes: which shapes the SIP
// stack's parser may meet (runs in URI user and host parts by the
// thousand, header lines of tens of kilobytes, bodies past 64 KiB), and the
// stand-in parsed in place of a refused one: it parses, keeps the framing,
// and answers along the original Vias only when all of them were kept.

#include "ChannelInput.h"
#include "RawMessageCheck.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using sip::RawRefusal;

std::string run(std::size_t count, char letter = 'a') { return std::string(count, letter); }

struct Message {
    std::string start = "INVITE sip:201@127.0.0.1:5090;transport=tcp SIP/2.0";
    std::string via = "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-raw-1";
    std::string from = "From: \"Anna\" <sip:305@localhost>;tag=raw-1";
    std::string to = "To: <sip:201@localhost>";
    std::string callId = "Call-ID: raw-1@localhost";
    std::string extra;  // further lines, each ending in CRLF
    std::string length = "Content-Length: 0";

    std::string text() const {
        return start + "\r\n" + via + "\r\n" + from + "\r\n" + to + "\r\n" + callId + "\r\nCSeq: 7 INVITE\r\n" +
               "Contact: <sip:305@127.0.0.1:5090;transport=tcp>\r\nMax-Forwards: 70\r\n" + extra + length +
               "\r\n\r\n";
    }
};

// What a call through the proxy carries: two Vias, routes, push parameters.
std::string relayedInvite() {
    Message message;
    message.via = "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK3f1c.8a2b7e51d0e6a3c1f7b2d4e9a0c5b8d1.0;i=2\r\n"
                  "Via: SIP/2.0/UDP 127.0.0.1:5072;received=127.0.0.1;rport=5072;branch=z9hG4bK-31337-1-0";
    message.start = "INVITE sip:201@127.0.0.1:5090;transport=tcp;pn-provider=apns;pn-prid="
                    "6c1ea1ef2c1ac7a0fce4e1f5b2a3d4c5e6f708192a3b4c5d6e7f8091a2b3c4d5:voip;"
                    "pn-param=ABCD1234.org.example.phone.voip SIP/2.0";
    message.extra = "Record-Route: <sip:127.0.0.1:5060;transport=tcp;r2=on;lr;ftag=raw-1>\r\n"
                    "Record-Route: <sip:127.0.0.1;r2=on;lr;ftag=raw-1>\r\n"
                    "P-Asserted-Identity: \"Front Desk\" <sip:305@localhost>\r\n"
                    "User-Agent: SIPp/Linux 3.7\r\nSupported: replaces, outbound, gruu, timer\r\n"
                    "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO, UPDATE\r\n";
    return message.text();
}

struct Row {
    const char* name;
    std::string text;
    RawRefusal refusal;
    bool answerable;
};

std::vector<Row> rows() {
    const auto with = [](auto edit) {
        Message message;
        edit(message);
        return message.text();
    };
    std::string manyLines;
    for (int i = 0; i < 300; ++i) manyLines += "X-Line-" + std::to_string(i) + ": 1\r\n";
    return {
        {"plain call", Message().text(), RawRefusal::none, false},
        {"relayed call", relayedInvite(), RawRefusal::none, false},
        {"From user part of 120", with([](Message& m) { m.from = "From: <sip:" + run(120) + "@localhost>;tag=1"; }),
         RawRefusal::none, false},
        {"host label of 63", with([](Message& m) { m.from = "From: <sip:1@" + run(63) + ".example>;tag=1"; }),
         RawRefusal::none, false},
        {"quoted name of 8 000", with([](Message& m) { m.from = "From: \"" + run(8000) + "\" <sip:1@x>;tag=1"; }),
         RawRefusal::none, false},
        {"Subject of 30 000", with([](Message& m) { m.extra = "Subject: " + run(30000) + "\r\n"; }),
         RawRefusal::none, false},
        {"60 KiB of quote marks as asserted identity",
         with([](Message& m) { m.extra = "P-Asserted-Identity: " + std::string(60 * 1024, '"') + "\r\n"; }),
         RawRefusal::none, false},
        {"Supported of 30 000", with([](Message& m) { m.extra = "Supported: " + run(30000) + "\r\n"; }),
         RawRefusal::lineTooLong, true},
        {"From user part of 1 000", with([](Message& m) { m.from = "From: <sip:" + run(1000) + "@x>;tag=1"; }),
         RawRefusal::addressTooDense, true},
        {"From user part of 2 000 in digits",
         with([](Message& m) { m.from = "From: <sip:" + run(2000, '7') + "@x>;tag=1"; }), RawRefusal::addressTooDense,
         true},
        {"From host part of 200", with([](Message& m) { m.from = "From: <sip:1@" + run(200) + ">;tag=1"; }),
         RawRefusal::addressTooDense, true},
        {"To host part of 6 000", with([](Message& m) { m.to = "To: <sip:201@" + run(6000) + ">"; }),
         RawRefusal::addressTooDense, true},
        {"compact To of 2 000", with([](Message& m) { m.to = "t: sip:201@" + run(2000, '-'); }),
         RawRefusal::addressTooDense, true},
        {"unquoted name of 2 000", with([](Message& m) { m.from = "From: " + run(2000) + " <sip:1@x>;tag=1"; }),
         RawRefusal::addressTooDense, true},
        {"unclosed quote before 2 000", with([](Message& m) { m.from = "From: \"a <sip:1@" + run(2000) + ">;tag=1"; }),
         RawRefusal::addressTooDense, true},
        {"folded From name of 2 000", with([](Message& m) { m.from = "From: <sip:1@x>,\r\n " + run(2000) + ";tag=1"; }),
         RawRefusal::addressTooDense, true},
        {"request URI of 2 000", with([](Message& m) { m.start = "INVITE sip:" + run(2000) + "@x SIP/2.0"; }),
         RawRefusal::addressTooDense, true},
        {"Contact host of 1 000", with([](Message& m) { m.extra = "Contact: <sip:1@" + run(1000) + ">\r\n"; }),
         RawRefusal::addressTooDense, true},
        {"twenty Routes of 63 letters", with([](Message& m) {
             for (int i = 0; i < 20; ++i) m.extra += "Route: <sip:" + run(63) + ";lr>\r\n";
         }),
         RawRefusal::addressTooDense, true},
        {"Via host of 2 000", with([](Message& m) { m.via = "Via: SIP/2.0/UDP " + run(2000) + ";branch=z9hG4bK-1"; }),
         RawRefusal::addressTooDense, false},
        {"tag of 30 000", with([](Message& m) { m.from = "From: <sip:1@x>;tag=" + run(30000); }),
         RawRefusal::lineTooLong, true},
        {"Call-ID of 30 000", with([](Message& m) { m.callId = "Call-ID: " + run(30000) + "@x"; }),
         RawRefusal::lineTooLong, true},
        {"escapes of 30 000", with([](Message& m) {
             std::string escapes;
             for (int i = 0; i < 15000; ++i) escapes += "\\\"";
             m.from = "From: \"" + escapes + "\" <sip:1@x>;tag=1";
         }),
         RawRefusal::lineTooLong, true},
        {"300 header lines", with([&](Message& m) { m.extra = manyLines; }), RawRefusal::tooManyLines, true},
        {"two hundred Vias", with([](Message& m) {
             for (int i = 0; i < 200; ++i) m.extra += "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-" + run(30) + "\r\n";
         }),
         RawRefusal::none, false},
        {"URI parameters of 6 000", with([](Message& m) { m.to = "To: <sip:201@x;p=" + run(6000) + "?h=" + run(1000) + ">"; }),
         RawRefusal::none, false},
        {"sixty Supported lines of 300", with([](Message& m) {
             for (int i = 0; i < 60; ++i) m.extra += "Supported: " + run(300) + "\r\n";
         }),
         RawRefusal::tooMuchToRead, true},
        {"body past 64 KiB", with([](Message& m) { m.length = "Content-Length: 65536"; }), RawRefusal::tooLarge,
         false},
        {"unreadable body length", with([](Message& m) { m.length = "l: 12x"; }), RawRefusal::tooLarge, false},
        // An indented compact Call-ID right after the start line, with a
        // dense value: kept as it stood, it would fold into the stand-in's To.
        {"indented first line, unreadable body length", with([](Message& m) {
             m.via = " i:" + run(200) + "\r\n" + m.via;
             m.length = "l: 12x";
         }),
         RawRefusal::tooLarge, false},
        {"response with a Contact host of 2 000", with([](Message& m) {
             m.start = "SIP/2.0 200 OK";
             m.extra = "Contact: <sip:1@" + run(2000) + ">\r\n";
         }),
         RawRefusal::addressTooDense, false},
        {"no start line", with([](Message& m) { m.start = run(2000); }), RawRefusal::malformed, false},
        // A compact Contact name with no colon, then a folded line: once read
        // from a null value to the fold's end.
        {"folded line after a header with no colon", with([](Message& m) { m.extra = "m \r\n\t" + run(20) + "\r\n"; }),
         RawRefusal::none, false},
    };
}

TEST(RawMessageCheck, ShapesTheParserWouldStallOnAreRefusedAndTheirStandInsParse) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const auto check = sip::checkRawMessage(row.text);
        EXPECT_EQ(check.refusal, row.refusal);
        if (check.refusal == RawRefusal::none) continue;
        EXPECT_EQ(check.answerable, row.answerable);
        // The stand-in passes the check itself and parses, as a request
        // where the original was one.
        EXPECT_EQ(sip::checkRawMessage(check.standIn).refusal, RawRefusal::none);
        belle_sip_message_t* standIn = belle_sip_message_parse(check.standIn.c_str());
        ASSERT_NE(standIn, nullptr) << check.standIn;
        EXPECT_EQ(belle_sip_message_is_request(standIn) != 0, check.request && row.refusal != RawRefusal::malformed);
        EXPECT_TRUE(belle_sip_message_check_headers(standIn));
        if (row.answerable) {
            // Its answer goes back along the original Via, for the original call.
            auto* answer = belle_sip_response_create_from_request(BELLE_SIP_REQUEST(standIn), 400);
            auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(answer), belle_sip_header_via_t);
            ASSERT_NE(via, nullptr);
            EXPECT_STREQ(belle_sip_header_via_get_branch(via), "z9hG4bK-raw-1");
            auto* callId = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(answer), belle_sip_header_call_id_t);
            if (std::string(row.name) != "Call-ID of 30 000") {
                EXPECT_STREQ(belle_sip_header_call_id_get_call_id(callId), "raw-1@localhost");
            }
            belle_sip_object_unref(answer);
        }
        belle_sip_object_unref(standIn);
    }
}

// The stack's own parse meets the check first: what it would stall on
// comes back as the marked stand-in, and the body length stays the
// original's so the stream stays in step.
TEST(RawMessageCheck, TheStacksParseReturnsAMarkedStandInThatKeepsTheFraming) {
    Message message;
    message.from = "From: <sip:1@" + run(6000) + ">;tag=1";
    message.length = "Content-Length: 120";
    const std::string text = message.text();
    std::size_t used = 0;
    belle_sip_message_t* parsed = belle_sip_message_parse_raw(text.c_str(), text.size(), &used);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(used, text.size());
    EXPECT_EQ(sip::inputRefusal(parsed), sip::InputRefusal::answer);
    auto* length = belle_sip_message_get_header_by_type(parsed, belle_sip_header_content_length_t);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(belle_sip_header_content_length_get_content_length(length), 120u);
    belle_sip_object_unref(parsed);

    const std::string plain = Message().text();
    parsed = belle_sip_message_parse_raw(plain.c_str(), plain.size(), &used);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(sip::inputRefusal(parsed), sip::InputRefusal::none);
    belle_sip_object_unref(parsed);
}

// A message too large whose body its stream passed over: still refused,
// and a request is answered along its Vias; the stand-in announces no body,
// so the stream stays in step after the header block. Not passed over (a
// datagram), it cannot be answered and its body is not kept.
TEST(RawMessageCheck, AMessageTooLargeWhoseBodyWasPassedOverIsAnsweredWithNoBody) {
    Message request;
    request.length = "Content-Length: 70000";
    Message response = request;
    response.start = "SIP/2.0 200 OK";
    struct Case {
        const char* name;
        std::string text;
        bool passedOver;
        bool answerable;
        bool keepsBody;
    };
    const Case cases[] = {
        {"request, body passed over", request.text(), true, true, true},
        {"request in a datagram", request.text(), false, false, false},
        {"response, body passed over", response.text(), true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = sip::checkRawMessage(c.text, c.passedOver);
        EXPECT_EQ(check.refusal, RawRefusal::tooLarge);
        EXPECT_EQ(check.answerable, c.answerable);
        EXPECT_EQ(check.keepsBody, c.keepsBody);
        EXPECT_EQ(sip::framedBodyLength(check.standIn), std::optional<std::uint64_t>(0));
        if (!c.answerable) continue;
        belle_sip_message_t* standIn = belle_sip_message_parse(check.standIn.c_str());
        ASSERT_NE(standIn, nullptr);
        auto* answer = belle_sip_response_create_from_request(BELLE_SIP_REQUEST(standIn), 513);
        auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(answer), belle_sip_header_via_t);
        ASSERT_NE(via, nullptr);
        EXPECT_STREQ(belle_sip_header_via_get_branch(via), "z9hG4bK-raw-1");
        belle_sip_object_unref(answer);
        belle_sip_object_unref(standIn);
    }
}

}  // namespace
