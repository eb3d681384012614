// The plain header block's parse against the stack's own parse of the same
// bytes: a block it takes must come out as the stack's message, header for
// header, and the bytes read; a block of another shape is left to the
// stack. Besides a table of the shapes the worker meets and of those left to
// the stack, every block is mutated at random places with the characters
// the grammar treats apart (a fixed seed): whatever the parse takes of them
// must equal the stack's message.

#include "ChannelInput.h"
#include "PlainHeaderBlock.h"
#include "StackParseFixture.h"

#include <belle-sip/belle-sip.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Holds the plain header block parse to the results of the stack's parse. Both results are reduced
// to the same record: whether a message was made, its text as the stack writes it, and the bytes
// read. One test demands that the listed plain blocks are taken and match, one that other shapes
// are refused with the caller's count untouched, and one mutates the plain blocks and compares
// whatever is still taken. Refusing a mutated block is therefore no failure, while taking it with
// a different result is.
struct Parsed {
    bool made = false;
    std::string text;  // the message as the stack writes it
    std::size_t read = 0;
};

// Holds a reference while the text is written and drops it at the end, so a caller must not use
// the message afterwards. A null message gives the default record, with read at 0 whatever count
// was passed in.
Parsed written(belle_sip_message_t* message, std::size_t read) {
    Parsed parsed;
    if (!message) return parsed;
    belle_sip_object_ref(message);
    char* text = belle_sip_object_to_string(message);
    // The null check is needed because a std::string cannot be built from a null pointer.
    parsed = {true, text ? text : "", read};
    belle_sip_free(text);
    belle_sip_object_unref(message);
    return parsed;
}

Parsed byTheStack(const std::string& block) {
    std::size_t read = 0;
    belle_sip_message_t* message = sip::stacksOwnParse(block.c_str(), block.size(), &read);
    return written(message, read);
}

Parsed plain(const std::string& block) {
    std::size_t read = 0;
    belle_sip_message_t* message = sip::parsePlainHeaderBlock(block, &read);
    return written(message, read);
}

class PlainHeaderBlock : public StackParseFixture {};

// Ends each line with CRLF and adds the empty line that closes the header block: "A: 1" and "B: 2"
// become "A: 1\r\nB: 2\r\n\r\n". The mutation test relies on those last four bytes.
std::string block(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text + "\r\n";
}

// What the worker receives: calls through the proxy, answers, presence,
// registration, each header kind the stack parses by a grammar of its own.
std::vector<std::pair<const char*, std::string>> plainBlocks() {
    // These are header blocks alone: a Content-Length of 129 has no body behind it, so the bytes
    // read must equal the size of the text. The names label failures. The mutation test starts
    // from the same list, so a block added here is also mutated there.
    return {
        {"INVITE through the proxy",
         block({"INVITE sip:201@127.0.0.1:5090;transport=tcp SIP/2.0",
                "Record-Route: <sip:127.0.0.1;transport=tcp;r2=on;lr;ftag=a1>",
                "Record-Route: <sip:127.0.0.1;r2=on;lr;ftag=a1>",
                "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK3f1c.8a2b.0;i=2",
                "Via: SIP/2.0/UDP 127.0.0.1:5072;received=127.0.0.1;rport=5072;branch=z9hG4bK-31337-1-0",
                "Max-Forwards: 69", "From: \"Jürgen Ärger\" <sip:305@localhost>;tag=a1", "To: <sip:201@localhost>",
                "Call-ID: 1-31337@127.0.0.1", "CSeq: 1 INVITE", "Contact: <sip:305@127.0.0.1:5072;transport=udp>",
                "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, MESSAGE, SUBSCRIBE, INFO, UPDATE",
                "Supported: replaces, outbound, gruu, timer", "User-Agent: SIPp/Linux 3.7",
                "P-Asserted-Identity: \"Front Desk\" <sip:305@localhost>", "Subject: Performance Test  ",
                "Content-Type: application/sdp", "Content-Length: 129"})},
        {"compact forms and lists",
         block({"MESSAGE sips:ann@example.com;gr=urn:uuid:1234 SIP/2.0",
                "v: SIP/2.0/TLS 10.0.0.1:5061;branch=z9hG4bK-1, SIP/2.0/TLS 10.0.0.2;branch=z9hG4bK-2",
                "f: sip:ben@example.com;tag=7", "t: \"Ann\" <sips:ann@example.com>", "i: a84b4c76e66710",
                "CSeq: 314159 MESSAGE", "m: <sip:ben@10.0.0.1:5061>;expires=60, <sip:ben@[2001:db8::1]:5061>",
                "k: path, 100rel", "c: text/plain;charset=UTF-8", "l: 5", "X-Unknown-Header: anything at all ; ="})},
        {"200 to a SUBSCRIBE",
         block({"SIP/2.0 200 OK", "Via: SIP/2.0/TCP 127.0.0.1:5090;rport=5090;received=127.0.0.1;branch=z9hG4bK.x",
                "From: <sip:ann@localhost>;tag=abc", "To: <sip:ben@localhost>;tag=def", "Call-ID: xyz",
                "CSeq: 2 SUBSCRIBE", "Expires: 600", "Contact: <sip:127.0.0.1:5060;transport=tcp>",
                "Content-Length: 0"})},
        {"presence NOTIFY",
         block({"NOTIFY sip:ann@127.0.0.1:5090;transport=tcp SIP/2.0",
                "Via: SIP/2.0/TCP 127.0.0.1:5060;branch=z9hG4bK-n1", "Max-Forwards: 70",
                "To: <sip:ann@localhost>;tag=abc", "From: <sip:ben@localhost>;tag=def", "Call-ID: xyz",
                "CSeq: 3 NOTIFY", "Subscription-State: active;expires=598", "Event: presence;id=7",
                "Content-Type: application/pidf+xml", "Contact: <sip:127.0.0.1:5060;transport=tcp>",
                "Content-Length: 220"})},
        {"401 with a challenge",
         block({"SIP/2.0 401 Unauthorized with spaces", "Via: SIP/2.0/TCP 127.0.0.1:5090;branch=z9hG4bK.r",
                "From: <sip:ann@localhost>;tag=r", "To: <sip:ann@localhost>;tag=s", "Call-ID: r1", "CSeq: 1 REGISTER",
                "WWW-Authenticate: Digest realm=\"localhost\", nonce=\"ZmFrZQ==\", qop=\"auth\", algorithm=MD5",
                "Server: kamailio (5.6.3 (x86_64/linux))", "Content-Length: 0"})},
        {"markup, a bidi override and a Subject of 30 000",
         block({"INFO sip:201@127.0.0.1 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-m",
                "From: \"\xe2\x80\xae<b>evil</b>\" <sip:a@b>;tag=1", "To: <sip:201@127.0.0.1>", "Call-ID: m1",
                "CSeq: 1 INFO", "Subject: " + std::string(30000, 'x'), "Content-Length: 0"})},
        {"a header the header parse refuses is left out",
         block({"OPTIONS sip:201@127.0.0.1 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-o",
                "From: <sip:a@b>;tag=1", "To: <sip:201@127.0.0.1>", "Call-ID: o1", "CSeq: 1 OPTIONS",
                "Contact: <<<not an address", "Expires: soon", "Max-Forwards: seventy", "Content-Length: 0"})},
    };
}

TEST_F(PlainHeaderBlock, PlainBlocksComeOutAsTheStacksMessage) {
    for (const auto& [name, text] : plainBlocks()) {
        SCOPED_TRACE(name);
        const Parsed stack = byTheStack(text);
        const Parsed ours = plain(text);
        // Both sides must have made a message before they are compared, since two refusals would
        // give equal default records and pass.
        ASSERT_TRUE(stack.made);
        ASSERT_TRUE(ours.made) << "left to the stack";
        EXPECT_EQ(ours.text, stack.text);
        EXPECT_EQ(ours.read, stack.read);
        // Agreement with the stack would not by itself show that the whole block was consumed,
        // closing empty line included.
        EXPECT_EQ(ours.read, text.size());
    }
}

TEST_F(PlainHeaderBlock, OtherShapesAreLeftToTheStack) {
    const std::string via = "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK-1";
    // Carries its own closing empty line, so most shapes below are a start line, one odd line and
    // this. Where an empty line is put before it, the block ends early and these headers are left
    // over behind it.
    const std::string rest = "From: <sip:a@b>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 OPTIONS\r\n\r\n";
    const std::string start = "OPTIONS sip:201@127.0.0.1 SIP/2.0\r\n";
    const std::vector<std::pair<const char*, std::string>> shapes = {
        {"a folded line", start + "Subject: one\r\n two\r\n" + rest},
        {"a tab after the colon", start + "Subject:\tone\r\n" + rest},
        {"a tab in a value", start + "Subject: one\ttwo\r\n" + rest},
        {"a space before the colon", start + "Subject : one\r\n" + rest},
        {"an empty value", start + "Subject: \r\n" + rest},
        {"a line without a colon", start + "Subject one\r\n" + rest},
        {"a lone line feed", start + "Subject: one\ntwo\r\n" + rest},
        {"a lone carriage return", start + "Subject: one\rtwo\r\n" + rest},
        {"a NUL", start + "Subject: one" + std::string(1, '\0') + "two\r\n" + rest},
        {"a name outside the token set", start + "Sub[ject]: one\r\n" + rest},
        {"a tel address", "OPTIONS tel:+4930123 SIP/2.0\r\n" + via + "\r\n" + rest},
        {"an address with escapes the stack writes back otherwise", "OPTIONS sip:%41nn@x SIP/2.0\r\n" + via + "\r\n" + rest},
        {"an address with a space", "OPTIONS sip:a b@x SIP/2.0\r\n" + via + "\r\n" + rest},
        {"an address holding the version's mark", "OPTIONS sip:201@x;transpSiP/tcp SIP/2.0\r\n" + via + "\r\n" + rest},
        {"another version", "OPTIONS sip:201@x SIP/3.0\r\n" + via + "\r\n" + rest},
        {"a lower-case version", "OPTIONS sip:201@x sip/2.0\r\n" + via + "\r\n" + rest},
        {"a status without a reason", "SIP/2.0 200 \r\n" + via + "\r\n" + rest},
        {"a status of two digits", "SIP/2.0 20 OK\r\n" + via + "\r\n" + rest},
        {"no header at all", start + "\r\n"},
        {"an empty line before the end", start + via + "\r\n\r\n" + rest},
        {"no empty line at the end", start + via + "\r\n"},
    };
    for (const auto& [name, text] : shapes) {
        SCOPED_TRACE(name);
        // A marker longer than any of these texts, so it cannot be a real count. A refusal that
        // wrote to read, even a 0, would show.
        std::size_t read = 12345;
        belle_sip_message_t* message = sip::parsePlainHeaderBlock(text, &read);
        EXPECT_EQ(message, nullptr);
        // Reached only when the expectation above failed; it releases the message that should not
        // have been made.
        if (message) belle_sip_object_unref(message);
        EXPECT_EQ(read, 12345u);
    }
}

TEST_F(PlainHeaderBlock, WhatItTakesOfMutatedBlocksIsTheStacksMessage) {
    // The characters the grammar reads apart, and a byte past ASCII.
    const std::string marks = std::string(" \t\r\n:;,<>\"@=?%\\[]()+`") + std::string(1, '\0') + "\xc3";
    // The standard fixes this generator's sequence, and plain remainders are used instead of
    // distributions, whose results may differ between libraries. A failure therefore repeats on
    // the next run. Adding a block or a draw changes all edits that come after it.
    std::mt19937 random(20270102);
    // Counts the blocks the plain parse accepted. Seven blocks at 400 rounds give at most 2800
    // tried, so more than 280 must be taken for the test to pass.
    int taken = 0;
    int tried = 0;
    for (const auto& [name, original] : plainBlocks()) {
        SCOPED_TRACE(name);
        for (int round = 0; round < 400; ++round) {
            std::string text = original;
            const int edits = 1 + static_cast<int>(random() % 3);
            // Each edit works on the text the previous one left and draws its position from the
            // new length. The position is at most size - 5, so the closing "\r\n\r\n" is never
            // altered.
            for (int e = 0; e < edits; ++e) {
                // Within the header lines, before the empty line at the end.
                const std::size_t at = random() % (text.size() - 4);
                const char c = marks[random() % marks.size()];
                // Inserts, overwrites or erases one character. An overwrite may draw the character
                // already there and change nothing.
                switch (random() % 3) {
                    case 0: text.insert(at, 1, c); break;
                    case 1: text[at] = c; break;
                    default: text.erase(at, 1); break;
                }
            }
            // Two insertions can form an empty line earlier in the text, for example "\r" and "\n"
            // right after a line end. The text is cut behind the first one, so that nothing
            // follows the end of the block: found at 200, it leaves 204 bytes.
            const auto end = text.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            text.resize(end + 4);
            ++tried;
            const Parsed ours = plain(text);
            // A refusal says nothing about correctness, so the block is skipped and counts only as
            // tried.
            if (!ours.made) continue;
            ++taken;
            const Parsed stack = byTheStack(text);
            // The plain parse must not accept what the stack rejects. The assertions stop at the
            // first mismatch and print the block, which is enough to add it to a table above.
            ASSERT_TRUE(stack.made) << "the stack makes no message of: " << text;
            ASSERT_EQ(ours.text, stack.text) << "of: " << text;
            ASSERT_EQ(ours.read, stack.read) << "of: " << text;
        }
    }
    // The mutations leave many blocks plain: the comparison is not empty.
    EXPECT_GT(taken, tried / 10);
}

}  // namespace
