// The request guard's verdicts on requests as the engine's SIP stack parses
// them: addresses around the engine's 1 KiB address buffer (names, URIs,
// quoted strings, escapes, 1 000 to 8 000 bytes), who may send a request
// outside a dialog, and the answers to requests the program does not serve.

#include "ChannelInput.h"
#include "RequestGuard.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using sip::PeerAddress;
using sip::RequestVerdict;

const PeerAddress kRegistrar = *PeerAddress::parse("127.0.0.1");

std::string letters(std::size_t count) { return std::string(count, 'A'); }

// A request's parts; the test replaces one of them.
struct Shape {
    std::string from = "\"Anna\" <sip:201@localhost>";
    std::string to = "<sip:bob@localhost>";
    std::string requestUri = "sip:bob@127.0.0.1:5070;transport=tcp";
    std::string extra;  // further header lines, each ending in CRLF
    std::string via = "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-1";
};

enum class Part { none, from, to, requestUri, extra, via };

Shape shapeWith(Part part, const std::string& value) {
    Shape shape;
    switch (part) {
        case Part::none: break;
        case Part::from: shape.from = value; break;
        case Part::to: shape.to = value; break;
        case Part::requestUri: shape.requestUri = value; break;
        case Part::extra: shape.extra = value; break;
        case Part::via: shape.via = value; break;
    }
    return shape;
}

std::string invite(const Shape& shape) {
    return "INVITE " + shape.requestUri + " SIP/2.0\r\n" + "Via: " + shape.via + "\r\n" + "From: " + shape.from +
           ";tag=caller-tag-1\r\n" + "To: " + shape.to + "\r\n" + "Call-ID: guard-1@localhost\r\n" +
           "CSeq: 1 INVITE\r\n" + "Contact: <sip:201@127.0.0.1:5090;transport=tcp>\r\n" + shape.extra +
           "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// The verdict on the parsed request, as the engine's listener would get it
// (outside a dialog unless `inDialog`) on a connection from `peer`.
RequestVerdict judge(const std::string& text, bool inDialog = false,
                     std::optional<PeerAddress> peer = kRegistrar) {
    sip::ReceivingPeerScope receiving(peer);
    belle_sip_message_t* message = belle_sip_message_parse(text.c_str());
    if (!message || !BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t)) {
        ADD_FAILURE() << "the stack does not parse the request";
        if (message) belle_sip_object_unref(message);
        return RequestVerdict::pass;
    }
    const auto verdict = sip::judgeRequest(BELLE_SIP_REQUEST(message), inDialog,
                                           [](const PeerAddress& sender) { return sender == kRegistrar; });
    belle_sip_object_unref(message);
    return verdict;
}


TEST(RequestGuard, AddressesThatDoNotFitTheEnginesBufferAreRefusedAllOthersPass) {
    std::string escapes;  // 600 quoted pairs: 1 200 bytes between the quotes
    for (int i = 0; i < 600; ++i) escapes += "\\\"";
    const auto named = [](const std::string& name) { return "\"" + name + "\" <sip:201@localhost>"; };
    struct Row {
        const char* name;
        Part part;
        std::string value;
        RequestVerdict expected;
    };
    const auto pass = RequestVerdict::pass;
    const auto oversized = RequestVerdict::oversized;
    // Refused on the raw bytes already: runs the stack's parser would take
    // too long over.
    const auto onInput = RequestVerdict::refusedOnInput;
    const Row rows[] = {
        {"plain call", Part::none, "", pass},
        {"display name of 900 letters", Part::from, named(letters(900)), pass},
        {"display name of 1 030 letters", Part::from, named(letters(1030)), oversized},
        {"display name of 4 000 letters", Part::from, named(letters(4000)), oversized},
        {"display name of 8 000 letters", Part::from, named(letters(8000)), oversized},
        {"unquoted name of 1 030 letters", Part::from, letters(1030) + " <sip:201@localhost>", onInput},
        {"600 escaped quotes", Part::from, named(escapes), oversized},
        {"300 escaped quotes", Part::from, named(escapes.substr(0, 600)), pass},
        {"From user part of 1 030", Part::from, "<sip:" + letters(1030) + "@localhost>", onInput},
        {"From URI parameter of 2 000", Part::from, "<sip:201@localhost;x=" + letters(2000) + ">", oversized},
        {"To display name of 1 030", Part::to, "\"" + letters(1030) + "\" <sip:bob@localhost>", oversized},
        {"request URI of 1 030", Part::requestUri, "sip:" + letters(1030) + "@127.0.0.1:5070", onInput},
        {"second Contact of 1 030", Part::extra, "Contact: <sip:" + letters(1030) + "@127.0.0.1>\r\n", onInput},
        {"Diversion of 1 030", Part::extra, "Diversion: <sip:" + letters(1030) + "@localhost>;reason=busy\r\n",
         onInput},
        {"Referred-By of 2 000", Part::extra, "Referred-By: <sip:" + letters(2000) + "@localhost>\r\n", onInput},
        // The engine reads this header as text, never through its address buffer.
        {"P-Asserted-Identity of 8 000", Part::extra, "P-Asserted-Identity: \"" + letters(8000) + "\" <sip:1@x>\r\n",
         pass},
        {"Subject of 8 000", Part::extra, "Subject: " + letters(8000) + "\r\n", pass},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string request = invite(shapeWith(row.part, row.value));
        EXPECT_EQ(judge(request), row.expected);
        // Size is judged inside a dialog too: the engine reads those addresses as well.
        EXPECT_EQ(judge(request, true), row.expected);
    }
}

// The sender is the far end of the connection, whatever the Via says.
TEST(RequestGuard, OutsideADialogOnlyTheRegistrarMaySend) {
    const auto other = PeerAddress::parse("127.0.0.2");
    struct Case {
        const char* name;
        std::optional<PeerAddress> peer;
        std::string via;
        bool inDialog;
        RequestVerdict expected;
    };
    const Case cases[] = {
        {"the registrar", kRegistrar, "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-1", false, RequestVerdict::pass},
        {"another host", other, "SIP/2.0/TCP 127.0.0.2:5060;branch=z9hG4bK-1", false, RequestVerdict::foreignSender},
        {"another host naming the registrar", other, "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-1", false,
         RequestVerdict::foreignSender},
        {"another host with a forged received", other,
         "SIP/2.0/TCP 127.0.0.2:5060;received=127.0.0.1;branch=z9hG4bK-1", false, RequestVerdict::foreignSender},
        {"the registrar under a name", kRegistrar, "SIP/2.0/TCP pbx.example:5060;branch=z9hG4bK-1", false,
         RequestVerdict::pass},
        {"the registrar, received written by another", kRegistrar,
         "SIP/2.0/TCP 127.0.0.1:5060;received=127.0.0.2;branch=z9hG4bK-1", false, RequestVerdict::pass},
        {"no connection known", std::nullopt, "SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-1", false,
         RequestVerdict::foreignSender},
        {"IPv4-mapped registrar", PeerAddress::parse("::ffff:127.0.0.1"), "SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-1",
         false, RequestVerdict::pass},
        {"another host inside a dialog", other, "SIP/2.0/TCP 127.0.0.2:5060;branch=z9hG4bK-1", true,
         RequestVerdict::pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(judge(invite(shapeWith(Part::via, c.via)), c.inDialog, c.peer), c.expected);
    }
}

// The final answer the guard gives to a request of `method` with these
// further header lines; 0 where the engine takes it.
int unservedCode(const std::string& method, const std::string& extra, bool inDialog) {
    const std::string text = method + " sip:bob@127.0.0.1:5070;transport=tcp SIP/2.0\r\n"
                             "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-2\r\n"
                             "From: <sip:201@localhost>;tag=from-tag-2\r\nTo: <sip:bob@localhost>\r\n"
                             "Call-ID: guard-2@localhost\r\nCSeq: 1 " + method + "\r\n"
                             "Contact: <sip:201@127.0.0.1:5090;transport=tcp>\r\n" + extra +
                             "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    belle_sip_message_t* message = belle_sip_message_parse(text.c_str());
    if (!message || !BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t)) {
        ADD_FAILURE() << "the stack does not parse the request";
        if (message) belle_sip_object_unref(message);
        return -1;
    }
    const auto answer = sip::unservedAnswer(BELLE_SIP_REQUEST(message), inDialog);
    belle_sip_object_unref(message);
    if (answer && answer->allow != (answer->code == 405)) ADD_FAILURE() << "only a 405 lists the methods served";
    return answer ? answer->code : 0;
}

// Inside a ringing call an UPDATE, an INVITE and the requests of an
// answered call are the guard's to answer: 200 to an UPDATE without an
// offer; where the call rings here, 500 and the Retry-After given to one
// with an offer (the caller's offer waits for the call's answer) and to a
// second INVITE from the caller; 491 to an INVITE that meets the program's
// own and to the requests of an answered call; the rest (a callee's offer
// among them) is the engine's.
TEST(RequestGuard, RequestsInsideARingingCallAreAnsweredHere) {
    using sip::Ringing;
    struct Row {
        const char* method;
        const char* body;
        Ringing ringing;
        int code;
    };
    const Row rows[] = {
        {"UPDATE", "v=0\r\n", Ringing::here, 500},
        {"UPDATE", "", Ringing::here, 200},
        {"UPDATE", "v=0\r\n", Ringing::no, 0},
        {"UPDATE", "", Ringing::no, 0},
        {"UPDATE", "", Ringing::there, 200},
        {"UPDATE", "v=0\r\n", Ringing::there, 0},
        {"INVITE", "v=0\r\n", Ringing::here, 500},
        {"INVITE", "", Ringing::there, 491},
        {"INVITE", "v=0\r\n", Ringing::no, 0},
        {"INFO", "Signal=5\r\n", Ringing::here, 491},
        {"NOTIFY", "SIP/2.0 200 OK\r\n", Ringing::there, 491},
        {"INFO", "Signal=5\r\n", Ringing::no, 0},
        {"PRACK", "", Ringing::here, 0},
        {"BYE", "", Ringing::there, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + (*row.body ? " with a body" : "") + " ringing " +
                     std::to_string(static_cast<int>(row.ringing)));
        const std::string body = row.body;
        const std::string text = std::string(row.method) + " sip:bob@127.0.0.1:5070;transport=tcp SIP/2.0\r\n"
                                 "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-3\r\n"
                                 "From: <sip:201@localhost>;tag=from-tag-3\r\nTo: <sip:bob@localhost>;tag=to-3\r\n"
                                 "Call-ID: guard-3@localhost\r\nCSeq: 2 " + row.method + "\r\n"
                                 "Max-Forwards: 70\r\nContent-Type: application/sdp\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        belle_sip_message_t* message = belle_sip_message_parse(text.c_str());
        ASSERT_TRUE(message && BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_request_t));
        // The stack's connection sets the body it read after the headers.
        if (!body.empty()) belle_sip_message_set_body(message, body.data(), body.size());
        const auto answer = sip::ringingCallAnswer(BELLE_SIP_REQUEST(message), row.ringing, 7);
        belle_sip_object_unref(message);
        EXPECT_EQ(answer ? answer->code : 0, row.code);
        if (answer) {
            EXPECT_EQ(answer->retryAfter, answer->code == 500 ? 7 : -1);
            EXPECT_EQ(answer->contact, answer->code == 200) << "a target refresh's 2xx names a Contact";
            EXPECT_FALSE(answer->allow);
        }
    }
}

TEST(RequestGuard, RequestsTheProgramDoesNotServeGetTheirFinalAnswerHere) {
    struct Row {
        const char* method;
        std::string extra;
        int outside;  // outside a dialog
        int inside;   // inside a call
    };
    const Row rows[] = {
        {"INVITE", "", 0, 0},
        {"OPTIONS", "", 0, 0},
        {"BYE", "", 0, 0},
        {"CANCEL", "", 0, 0},
        {"ACK", "", 0, 0},
        // The engine's own switch refuses it (no chat path runs).
        {"MESSAGE", "Content-Type: text/plain\r\n", 0, 0},
        {"INFO", "Content-Type: application/dtmf-relay\r\n", 481, 0},
        {"UPDATE", "", 481, 0},
        {"PRACK", "RAck: 1 1 INVITE\r\n", 481, 0},
        {"REFER", "Refer-To: <sip:0301234@localhost>\r\n", 403, 0},
        {"NOTIFY", "Event: message-summary\r\nSubscription-State: active\r\n", 0, 0},
        // It may come before the answer to the subscription it belongs to.
        {"NOTIFY", "Event: dialog\r\nSubscription-State: active\r\n", 0, 0},
        {"SUBSCRIBE", "Event: presence\r\nExpires: 600\r\n", 489, 489},
        {"SUBSCRIBE", "Event: dialog\r\n", 489, 489},
        {"SUBSCRIBE", "Event: message-summary\r\n", 489, 489},
        {"SUBSCRIBE", "o: presence\r\n", 489, 489},
        {"PUBLISH", "Event: presence\r\nExpires: 600\r\n", 405, 405},
        {"REGISTER", "", 405, 405},
        {"FROBNICATE", "", 405, 405},
        {"INVITEX", "", 405, 405},
        {"NVITE", "", 405, 405},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.extra);
        EXPECT_EQ(unservedCode(row.method, row.extra, false), row.outside);
        EXPECT_EQ(unservedCode(row.method, row.extra, true), row.inside);
    }
    const std::string served = sip::kServedMethods;
    for (const char* never : {"MESSAGE", "SUBSCRIBE", "PUBLISH"}) {
        EXPECT_EQ(served.find(never), std::string::npos) << never;
    }
}

// The engine's Allow headers name only what the program serves.
TEST(RequestGuard, AllowHeadersListOnlyTheMethodsServed) {
    const std::string engines = "INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO, PRACK, UPDATE";
    EXPECT_EQ(sip::servedMethodList(engines), sip::kServedMethods);
    EXPECT_EQ(sip::servedMethodList(" MESSAGE ,INVITE,\tPUBLISH,, FROB , BYE"), "INVITE, BYE");
    EXPECT_EQ(sip::servedMethodList(""), "");
    // Made as the engine makes it: through the stack's function.
    belle_sip_header_allow_t* allow = belle_sip_header_allow_create(engines.c_str());
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(std::string(belle_sip_header_allow_get_method(allow)), sip::kServedMethods);
    belle_sip_object_unref(allow);
}

TEST(RequestGuard, PeerAddressesReadOnlyNumbers) {
    EXPECT_EQ(PeerAddress::parse("::ffff:10.0.0.1"), PeerAddress::parse("10.0.0.1"));
    EXPECT_EQ(PeerAddress::parse("[2001:db8::1]"), PeerAddress::parse("2001:db8::1"));
    EXPECT_EQ(PeerAddress::parse("2001:db8::1")->text(), "2001:db8::1");
    EXPECT_NE(PeerAddress::parse("2001:db8::1"), PeerAddress::parse("2001:db8::2"));
    for (const char* text : {"localhost", "", "10.0.0", "10.0.0.1 ", "1.2.3.4.5"}) {
        EXPECT_FALSE(PeerAddress::parse(text)) << text;
    }
}

}  // namespace
