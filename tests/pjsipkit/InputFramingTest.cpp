// A connection's input followed message by message before the SIP stack
// reads it: what is handed on of each sequence of reads, where it is
// refused, and the body length each header block hands to its parse.

#include "InputFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sip::InputFraming;
using Refusal = InputFraming::Refusal;

const std::string kOptions =
    "OPTIONS sip:201@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.2:5070;branch=z9hG4bK-1\r\n"
    "Content-Length: 0\r\n\r\n";
const std::string kWithBody = "MESSAGE sip:201@127.0.0.1 SIP/2.0\r\nl: 5\r\n\r\nhello";
const std::string kResponse = "SIP/2.0 200 OK\r\nContent-Length: 3\r\n\r\nabc";

struct Fed {
    std::string handedOn;
    Refusal refusal = Refusal::none;
    std::vector<std::string> perRead;
};

// The reads one after another, as the stack would get them.
Fed feed(InputFraming& framing, const std::vector<std::string>& reads) {
    Fed fed;
    for (const auto& read : reads) {
        std::string out;
        const Refusal refusal = framing.take(read, out);
        if (refusal != Refusal::none) fed.refusal = refusal;
        fed.handedOn += out;
        fed.perRead.push_back(out);
    }
    return fed;
}

TEST(InputFraming, HandsOnMessagesAndRefusesWhatIsNoneAtTheFirstByteItCannotFrame) {
    const std::string bodyOfLetters = "MESSAGE sip:201@127.0.0.1 SIP/2.0\r\nContent-Length: 20\r\n\r\n" +
                                      std::string(20, 'A');
    struct Row {
        const char* name;
        std::vector<std::string> reads;
        std::string handedOn;
        Refusal refusal;
        InputFraming::Carrier carrier = InputFraming::Carrier::stream;
    };
    const Row rows[] = {
        {"messages, bodies and keep-alives", {"\r\n\r\n" + kOptions + kWithBody + "\r\n" + kResponse},
         "\r\n\r\n" + kOptions + kWithBody + "\r\n" + kResponse, Refusal::none},
        {"a body of letters is no stray input", {bodyOfLetters + kOptions}, bodyOfLetters + kOptions, Refusal::none},
        {"a stray line is passed over", {"jaK\r\n" + kOptions}, kOptions, Refusal::none},
        {"stray lines past the bound", {std::string(200, 'x') + "\r\n" + std::string(100, 'y') + "\r\n" + kOptions},
         "", Refusal::strayBytes},
        {"a kilobyte of letters", {std::string(1024, 'A') + "\r\n" + kOptions}, "", Refusal::strayBytes},
        {"stray bytes after a message", {kOptions + std::string(4000, 'C') + "\r\n" + kOptions}, kOptions,
         Refusal::strayBytes},
        {"a first line with no end", {std::string(6000, 'B'), std::string(6000, 'B'), kOptions}, "",
         Refusal::firstLineTooLong},
        {"a method longer than the stack reads", {std::string(17, 'I') + " sip:201@localhost SIP/2.0\r\n"}, "",
         Refusal::none},
        {"a NUL in the headers", {"OPTIONS sip:a SIP/2.0\r\nVia: x", std::string("\0y\r\n\r\n", 6) + kOptions},
         "OPTIONS sip:a SIP/2.0\r\nVia: x", Refusal::nulInHeaders},
        {"a body length that does not read", {"OPTIONS sip:a SIP/2.0\r\nContent-Length: ten\r\n\r\n" + kOptions},
         "OPTIONS sip:a SIP/2.0\r\nContent-Length: ten\r\n\r\n", Refusal::unframed},
        {"a body past 64 KiB in a datagram", {"OPTIONS sip:a SIP/2.0\r\nContent-Length: 70000\r\n\r\nabc"},
         "OPTIONS sip:a SIP/2.0\r\nContent-Length: 70000\r\n\r\n", Refusal::unframed, InputFraming::Carrier::datagram},
        {"a body past what a stream passes over", {"OPTIONS sip:a SIP/2.0\r\nContent-Length: 16777217\r\n\r\nabc"},
         "OPTIONS sip:a SIP/2.0\r\nContent-Length: 16777217\r\n\r\n", Refusal::unframed},
        {"headers with no end past 64 KiB", {"OPTIONS sip:a SIP/2.0\r\n", std::string(70 * 1024, 'h')}, "",
         Refusal::headersTooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InputFraming framing(row.carrier);
        const Fed fed = feed(framing, row.reads);
        if (row.refusal != Refusal::headersTooLarge) {
            EXPECT_EQ(fed.handedOn, row.handedOn);
        }
        EXPECT_EQ(fed.refusal, row.refusal);
        EXPECT_EQ(framing.refused(), row.refusal != Refusal::none);
    }
}

// Split anywhere, the same input hands on the same bytes; a first line is
// held back until it is whole; each block's body length is told in order.
TEST(InputFraming, ReadsSplitAnywhereHandOnTheSameAndHoldBackOnlyAnUnfinishedFirstLine) {
    const std::string input = kOptions + "\r\n" + kWithBody + kResponse;
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        InputFraming framing;
        const Fed fed = feed(framing, {input.substr(0, cut), input.substr(cut)});
        ASSERT_EQ(fed.handedOn, input) << cut;
        ASSERT_EQ(fed.refusal, Refusal::none);
    }
    InputFraming framing;
    const Fed fed = feed(framing, {kOptions + "MESSAGE sip:201@127.0", ".0.1 SIP/2.0\r\n"});
    EXPECT_EQ(fed.perRead[0], kOptions);
    EXPECT_EQ(framing.held(), 0u);
    EXPECT_EQ(fed.perRead[1], "MESSAGE sip:201@127.0.0.1 SIP/2.0\r\n");

    InputFraming blocks;
    feed(blocks, {input});
    std::vector<std::uint64_t> lengths;
    while (auto block = blocks.takeBlock()) lengths.push_back(block->bodyLength.value_or(99));
    EXPECT_EQ(lengths, (std::vector<std::uint64_t>{0, 5, 3}));
}

// On a stream, the body of a message larger than a SIP message is passed
// over however the reads cut it, and the message after it is handed on:
// the block tells its parse that its body was passed over.
TEST(InputFraming, ABodyTooLargeIsPassedOverOnAStreamAndTheNextMessageIsHandedOn) {
    const std::string block = "INVITE sip:201@127.0.0.1 SIP/2.0\r\nContent-Length: 70000\r\n\r\n";
    const std::string input = block + std::string(70000, 'v') + kOptions;
    for (const std::size_t cut : {std::size_t{10}, block.size(), block.size() + 1, block.size() + 69999,
                                  block.size() + 70000, input.size() - 1}) {
        SCOPED_TRACE(cut);
        InputFraming framing;
        const Fed fed = feed(framing, {input.substr(0, cut), input.substr(cut)});
        EXPECT_EQ(fed.handedOn, block + kOptions);
        EXPECT_EQ(fed.refusal, Refusal::none);
        const auto large = framing.takeBlock();
        ASSERT_TRUE(large && large->bodyLength);
        EXPECT_EQ(*large->bodyLength, 0u);
        EXPECT_EQ(large->passedOver, 70000u);
        const auto next = framing.takeBlock();
        ASSERT_TRUE(next && next->bodyLength);
        EXPECT_EQ(next->passedOver, 0u);
    }
}

// A datagram refused between two messages (or after a block the stack
// takes alone) leaves the next one to start afresh; one refused inside a
// message does not.
TEST(InputFraming, OnlyARefusalBetweenMessagesCanStartAfresh) {
    InputFraming between;
    feed(between, {std::string(2000, 'A') + "\r\n"});
    EXPECT_TRUE(between.refusedBetweenMessages());
    between.startAfresh();
    EXPECT_EQ(feed(between, {kOptions}).handedOn, kOptions);

    InputFraming unframed;  // the stack takes its block alone
    feed(unframed, {"OPTIONS sip:a SIP/2.0\r\nContent-Length: x\r\n\r\n"});
    EXPECT_TRUE(unframed.refusedBetweenMessages());

    InputFraming inside;
    feed(inside, {"OPTIONS sip:a SIP/2.0\r\nVia: ", std::string("\0", 1)});
    EXPECT_TRUE(inside.refused());
    EXPECT_FALSE(inside.refusedBetweenMessages());
}

TEST(InputFraming, StartLinesTheStackTakesAtOnce) {
    struct Row {
        const char* line;
        bool prompt;
    };
    const Row rows[] = {
        {"INVITE sip:201@localhost;transport=tcp SIP/2.0", true},
        {"SIP/2.0 180 Ringing", true},
        {"SIP/2.0 200", true},
        {"X-SIXTEEN-CHARS! sip:a SIP/2.0\r", true},
        {"SEVENTEEN-LETTERS sip:a SIP/2.0", false},
        {"INVITE  sip:a SIP/2.0", false},
        {"INVITE sip:a SIP/2.0 ", false},
        {"INVITE sip:a SIP/3.0", false},
        {"INV(TE sip:a SIP/2.0", false},
        {"SIP/2.0 20", false},
        {"HTTP/1.1 200 OK", false},
        {"jaK", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(sip::isPromptStartLine(row.line), row.prompt) << row.line;
}

}  // namespace
