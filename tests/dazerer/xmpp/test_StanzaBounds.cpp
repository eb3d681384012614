// The stanza bounds in front of gloox's parser: a table of streams with the
// outcome each must get under small limits (the stream refused, or a stanza
// dropped), the same outcome and the same bytes for the parser however the
// stream is cut, gloox's own parser never handing over more than the bounds
// let through, and the client that drops a stanza past a bound and goes on.
#include <gtest/gtest.h>

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "BoundedClient.h"
#include "StanzaBounds.h"

using namespace duzi;
using Verdict = StanzaBounds::Verdict;

namespace {

constexpr StanzaLimits kSmall{3, 300, 10, 1000};

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='4f1' from='localhost' version='1.0' xml:lang='en'>";

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The stream's verdict and the bound of the last stanza dropped.
struct Case {
    const char* name;
    std::string stream;
    Verdict verdict;
    Verdict dropped = Verdict::fits;
};

constexpr Verdict fits = Verdict::fits;

std::vector<Case> cases()
{
    return {
        {"login exchange", kHeader + "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                           "</starttls></stream:features><proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
         Verdict::fits},
        {"the bounds hold per stanza", kHeader + repeat("<message to='a'><body>hello</body></message>\n", 50),
         Verdict::fits},
        {"a restarted stream", kHeader + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>" + kHeader +
                                   "<iq type='result' id='b'><bind><jid>a@b/c</jid></bind></iq>",
         Verdict::fits},
        {"the stream's end", kHeader + "<iq id='1'/></stream:stream>", Verdict::fits},
        {"tags in CDATA are text", kHeader + "<message><body><![CDATA[<a><b><c><d>]]]]></body></message>",
         Verdict::fits},
        {"entities", kHeader + "<message id='&apos;&#x41;'><body>&lt;a&gt;&amp;&#x263A;</body></message>",
         Verdict::fits},
        {"one level too deep", kHeader + "<message><a><b><c/></b></a></message>", fits, Verdict::tooDeep},
        {"deep without an end", kHeader + repeat("<a>", 100), fits, Verdict::tooDeep},
        // A dropped stanza that does not end holds the connection no longer
        // than its bound.
        {"deep past the bound of a dropped stanza", kHeader + repeat("<a>", 100000), Verdict::tooLarge,
         Verdict::tooDeep},
        {"an endless body past the bound of a dropped stanza", kHeader + "<message><body>" + std::string(2000, 'x'),
         Verdict::tooLarge, Verdict::tooLarge},
        {"an endless body", kHeader + "<message><body>" + std::string(400, 'x'), fits, Verdict::tooLarge},
        {"an endless attribute", kHeader + "<message id='" + std::string(400, 'x'), fits, Verdict::tooLarge},
        {"an endless entity", kHeader + "<message><body>&" + std::string(400, 'x'), fits, Verdict::tooLarge},
        {"an endless stream header", "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' a='" +
                                         std::string(400, 'x'),
         Verdict::tooLarge},
        // What may be the stream's root is never dropped.
        {"a stream header with many attributes",
         "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' a='' b='' c='' d='' e='' f='' g='' h='' "
         "i='' j=''>",
         Verdict::tooManyNodes},
        {"many attributes", kHeader + "<message a='' b='' c='' d='' e='' f='' g='' h='' i='' j=''/>",
         fits, Verdict::tooManyNodes},
        // The parser adds the "stream" prefix's declaration to such a stanza.
        {"a stanza in the stream prefix", kHeader + "<stream:x a='' b='' c='' d='' e='' f='' g='' h='' i=''/>",
         fits, Verdict::tooManyNodes},
        {"many empty elements", kHeader + "<message>" + repeat("<a/>", 10) + "</message>", fits, Verdict::tooManyNodes},
        // The parser ends a value opened with ' at a ": what follows is markup.
        {"a value ended by the other quote", kHeader + "<m b='x\"><a><b><c>'>", fits, Verdict::tooDeep},
        // The parser closes nothing at the stream's end inside a stanza, and
        // a stanza it got part of cannot be dropped.
        {"the stream's end inside a stanza", kHeader + "<m><a></stream:stream><b><c>", Verdict::tooDeep},
        // Self-closed, the stream's root without its namespace stays open.
        {"a self-closed stream root as a stanza", kHeader + "<stream:stream/><a><b><c/></b></a>", fits, Verdict::tooDeep},
        // A root whose stream namespace is not literal counts as a stanza.
        {"a stream root with an entity",
         "<stream:stream xmlns:stream='http&#58;//etherx.jabber.org/streams'><a><b><c>", fits, Verdict::tooDeep},
        {"a stream root declared twice",
         "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns:stream='x'><a><b><c>",
         fits, Verdict::tooDeep},
        {"a processing instruction in a stanza", kHeader + "<message><?x?></message>", Verdict::unreadable},
        {"another processing instruction", kHeader + "<?xsl a='b'?>", Verdict::unreadable},
        {"a comment", kHeader + "<message><!-- x --></message>", Verdict::unreadable},
        {"CDATA between stanzas", kHeader + "<![CDATA[x]]>", Verdict::unreadable},
        {"a blank after <", kHeader + "< message/>", Verdict::unreadable},
        {"an unquoted value", kHeader + "<message id=1/>", Verdict::unreadable},
        {"a close without an open", kHeader + "</message>", Verdict::unreadable},
    };
}

// Tags gloox's parser hands over: the deepest and the largest.
struct Measure : gloox::TagHandler {
    std::size_t deepest = 0;
    std::size_t mostNodes = 0;
    static std::size_t depth(const gloox::Tag& tag)
    {
        std::size_t below = 0;
        for (const auto* child : tag.children()) below = std::max(below, depth(*child));
        return below + 1;
    }
    static std::size_t nodes(const gloox::Tag& tag)
    {
        std::size_t count = 1 + tag.attributes().size();
        for (const auto* child : tag.children()) count += nodes(*child);
        return count;
    }
    void handleTag(gloox::Tag* tag) override
    {
        if (tag == nullptr || tag->name() == "stream") return;
        deepest = std::max(deepest, depth(*tag));
        mostNodes = std::max(mostNodes, nodes(*tag));
    }
};

// What the parser is to get from a stream fed in pieces of the given size.
struct Scanned {
    Verdict verdict;
    Verdict dropped;
    std::string parserBytes;
};

Scanned scanInPieces(const std::string& stream, std::size_t piece, StanzaLimits limits = kSmall)
{
    StanzaBounds bounds(limits);
    std::string parserBytes;
    for (std::size_t at = 0; at < stream.size(); at += piece) bounds.scan(stream.substr(at, piece), parserBytes);
    return {bounds.verdict(), bounds.lastDropped(), parserBytes};
}

TEST(StanzaBounds, EachStreamGetsItsOutcomeHoweverItsBytesAreCut)
{
    for (const auto& c : cases()) {
        StanzaBounds whole(kSmall);
        std::string parserBytes;
        EXPECT_EQ(whole.scan(c.stream, parserBytes), c.verdict) << c.name;
        EXPECT_EQ(whole.lastDropped(), c.dropped) << c.name;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
            const auto cut = scanInPieces(c.stream, piece);
            EXPECT_EQ(cut.verdict, c.verdict) << c.name << " in pieces of " << piece;
            EXPECT_EQ(cut.dropped, c.dropped) << c.name << " in pieces of " << piece;
            EXPECT_EQ(cut.parserBytes, parserBytes) << c.name << " in pieces of " << piece;
        }
        // A refusal sticks, and nothing more goes on.
        if (c.verdict != fits) {
            const std::size_t before = parserBytes.size();
            EXPECT_EQ(whole.scan(kHeader, parserBytes), c.verdict) << c.name;
            EXPECT_EQ(parserBytes.size(), before) << c.name;
        }
    }
}

// A stanza past a bound costs that stanza only: the parser gets the stream
// as if it had never been sent, however the stream is cut.
TEST(StanzaBounds, AStanzaPastABoundIsDroppedWholeAndTheStreamGoesOn)
{
    const std::string before = "<message id='1'><body>before</body></message>";
    const std::string after = " <message id='2'><body>after</body></message><iq id='3'/>";
    const std::vector<std::pair<const char*, std::string>> stanzas = {
        {"too deep", "<message><a><b><c><d/></c></b></a></message>"},
        {"too deep in many levels", repeat("<a>", 100) + repeat("</a>", 100)},
        {"too large", "<message><body>" + std::string(400, 'x') + "</body></message>"},
        {"a too large open tag", "<message id='" + std::string(400, 'x') + "'/>"},
        {"too many attributes", "<message a='' b='' c='' d='' e='' f='' g='' h='' i='' j=''/>"},
        {"too many elements", "<message>" + repeat("<a/>", 10) + "</message>"},
        {"tags in its CDATA", "<message><a><b><![CDATA[</b></a></message>]]><c/></b></a></message>"},
    };
    for (const auto& [name, stanza] : stanzas) {
        const std::string stream = kHeader + before + stanza + after;
        for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{5}}) {
            StanzaBounds bounds(kSmall);
            std::string parserBytes;
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                EXPECT_EQ(bounds.scan(stream.substr(at, piece), parserBytes), fits) << name;
            }
            EXPECT_EQ(parserBytes, kHeader + before + after) << name << " in pieces of " << piece;
            EXPECT_EQ(bounds.dropped(), 1u) << name;
            EXPECT_EQ(bounds.depth(), 0u) << name;
        }
    }
}

TEST(StanzaBounds, GlooxHandsOverNothingBeyondWhatTheBoundsLetThrough)
{
    for (const auto& c : cases()) {
        StanzaBounds bounds(kSmall);
        Measure measure;
        gloox::Parser parser(&measure);
        // Fed as the client feeds it: in pieces, only what the bounds hand on.
        for (std::size_t at = 0; at < c.stream.size(); at += 7) {
            std::string parserBytes;
            const auto verdict = bounds.scan(c.stream.substr(at, 7), parserBytes);
            if (!parserBytes.empty() && parser.feed(parserBytes) >= 0) break;
            if (verdict != Verdict::fits) break;
        }
        EXPECT_LE(measure.deepest, kSmall.maxDepth) << c.name;
        EXPECT_LE(measure.mostNodes, kSmall.maxNodes) << c.name;
    }
}

TEST(StanzaBounds, TheDefaultsLetAServersLargeAnswersThrough)
{
    // A device list of 10 000 devices and a 1 MiB body.
    std::string list = "<message from='a@b'><event xmlns='http://jabber.org/protocol/pubsub#event'><items node='n'>"
                       "<item id='current'><list xmlns='eu.siacs.conversations.axolotl'>";
    for (int i = 0; i < 10000; ++i) list += "<device id='" + std::to_string(1000000 + i) + "'/>";
    list += "</list></item></items></event></message>";
    const std::string body = "<message><body>" + std::string(1 << 20, 'x') + "</body></message>";
    StanzaBounds bounds;
    std::string parserBytes;
    EXPECT_EQ(bounds.scan(kHeader + list, parserBytes), Verdict::fits);
    EXPECT_EQ(bounds.scan(body, parserBytes), Verdict::fits);
    EXPECT_EQ(parserBytes, kHeader + list + body);
    EXPECT_EQ(bounds.depth(), 0u);
    EXPECT_EQ(bounds.scan("<message><body>" + std::string(5u << 20, 'x'), parserBytes), Verdict::fits);
    EXPECT_EQ(bounds.lastDropped(), Verdict::tooLarge);
    EXPECT_EQ(parserBytes, kHeader + list + body);
}

// The client without a connection, as the receive thread drives it.
class CountingClient : public BoundedClient {
public:
    using BoundedClient::BoundedClient;
    int stanzas = 0;
    std::size_t deepest = 0;
    std::vector<std::string> ids, bodies;
    void handleTag(gloox::Tag* tag) override
    {
        if (tag != nullptr && tag->name() == "message") {
            ++stanzas;
            ids.push_back(tag->findAttribute("id"));
            bodies.push_back(tag->findCData("/message/body"));
        }
        if (tag != nullptr && tag->name() != "stream") deepest = std::max(deepest, Measure::depth(*tag));
        BoundedClient::handleTag(tag);
    }
};

TEST(BoundedClient, AStanzaPastABoundIsDroppedAndReportedAndTheConnectionGoesOn)
{
    int refusals = 0;
    std::vector<std::pair<std::size_t, std::string>> drops;
    std::string refusal;
    CountingClient client(
        gloox::JID("bob@localhost"), "pw", kSmall,
        [&](const StanzaBounds& bounds) {
            ++refusals;
            refusal = bounds.describe(bounds.verdict());
        },
        nullptr, nullptr,
        [&](const StanzaBounds& bounds, std::size_t count) {
            drops.emplace_back(count, bounds.describe(bounds.lastDropped()));
        });
    client.handleReceivedData(nullptr, kHeader + "<message><body>1</body></message>");
    EXPECT_EQ(client.stanzas, 1);
    client.handleReceivedData(nullptr, "<message><a><b><c></c></b></a></message><message><body>2</body></message>");
    client.handleReceivedData(nullptr, "<message><a><b><c>");
    client.handleReceivedData(nullptr, "</c></b></a></message><message a='' b='' c='' d='' e='' f='' g='' h='' i='' j=''/>");
    client.handleDecompressedData("<message><body>3</body></message>");
    EXPECT_EQ(client.stanzas, 3);
    EXPECT_EQ(client.bodies, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_LE(client.deepest, kSmall.maxDepth);
    EXPECT_EQ(drops, (std::vector<std::pair<std::size_t, std::string>>{
                         {1, "a stanza nested deeper than 3 elements"},
                         {1, "a stanza nested deeper than 3 elements"},
                         {1, "a stanza of more than 10 elements and attributes"}}));
    EXPECT_EQ(refusals, 0);
    EXPECT_FALSE(client.refused());

    // What the bounds cannot follow ends the connection, once; the stanza
    // completed before it in the same piece still arrives.
    client.handleReceivedData(nullptr, "<message><body>4</body></message><message><!-- x --></message>");
    client.handleReceivedData(nullptr, "<message><body>5</body></message>");
    EXPECT_EQ(client.stanzas, 4);
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(client.refused());
    EXPECT_EQ(refusal, "XML that a chat server does not send");
}

// Text gloox would drop the connection over, empty in silence, or hand on
// as bytes the application cannot read: each such character reaches the
// parser as U+FFFD, the stanza and the one after it arrive, and the
// replacements are reported, however the stream is cut.
TEST(BoundedClient, TextTheParserCannotTakeArrivesRepairedAndTheStreamGoesOn)
{
    const std::string r = "\uFFFD";
    struct Row {
        const char* name;
        std::string id, body;
        std::string wantedId, wantedBody;
        std::size_t replaced;
    };
    const std::vector<Row> rows = {
        {"plain text stays", "1", "é 😀 &lt;&amp;&gt;&quot;&apos; ok", "1", "é 😀 <&>\"' ok", 0},
        {"U+0000", "2", "a&#0;b&#x0;", "2", "a" + r + "b" + r, 2},
        {"surrogates", "3", "&#xD800;&#56320;", "3", r + r, 2},
        {"above the basic plane", "4", "&#x1F600;&#128512;&#x10FFFF;", "4", "😀😀\U0010FFFF", 0},
        {"beyond Unicode and non-characters", "5", "&#x110000;&#xFFFE;&#9999999;", "5", r + r + r, 3},
        {"control references", "6", "&#1;&#x1b;&#9;", "6", r + r + "\t", 2},
        {"references to markup stay references", "7", "&#x3C;&#38;&#34;&#39;", "7", "<&\"'", 0},
        {"unknown and unfinished entities", "8", "&bogus; a & b &#; &#x;", "8", r + " a " + r + " b " + r + " " + r, 4},
        {"raw control bytes", "9", "a\x01\x1f\x7f", "9", "a" + r + r + "\x7f", 2},
        {"raw surrogate and overlong bytes", "10", "\xED\xA0\x80|\xC0\xAF|\xF8", "10", r + "|" + r + r + "|" + r, 4},
        {"a cut sequence and a stray continuation", "11", "\xE2\x82x\x80", "11", r + "x" + r, 2},
        {"a sequence cut by the markup", "12", "x\xE2\x82", "12", "x" + r, 1},
        {"in CDATA only the raw bytes", "13", "<![CDATA[&#0;\x01]]>", "13", "&#0;" + r, 1},
        {"in an attribute", "&#0;\x01&#x1F600;", "x", r + r + "😀", "x", 2},
    };
    for (const auto& row : rows) {
        const std::string stream = kHeader + "<message id='" + row.id + "'><body>" + row.body +
                                   "</body></message><message id='next'><body>next</body></message>";
        for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{5}}) {
            std::size_t replaced = 0;
            CountingClient client(gloox::JID("bob@localhost"), "pw", StanzaLimits{}, nullptr,
                                  [&](std::size_t count) { replaced += count; });
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                client.handleReceivedData(nullptr, stream.substr(at, piece));
            }
            EXPECT_FALSE(client.parserFailed()) << row.name << " in pieces of " << piece;
            ASSERT_EQ(client.stanzas, 2) << row.name << " in pieces of " << piece;
            EXPECT_EQ(client.ids[0], row.wantedId) << row.name;
            EXPECT_EQ(client.bodies[0], row.wantedBody) << row.name << " in pieces of " << piece;
            EXPECT_EQ(client.bodies[1], "next") << row.name;
            EXPECT_EQ(replaced, row.replaced) << row.name << " in pieces of " << piece;
        }
    }
}

// A client's socket whose server went away: writing to it fails with EPIPE
// (the connection is then lost) instead of ending the process by SIGPIPE.
TEST(BoundedClient, AWriteToAClosedConnectionFailsInsteadOfEndingTheProcess)
{
    CountingClient client(gloox::JID("bob@localhost"), "pw", kSmall, [](const StanzaBounds&) {});
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    const char byte = ' ';
    EXPECT_EQ(::send(pair[0], &byte, 1, 0), -1);  // gloox's own send: no MSG_NOSIGNAL
    EXPECT_EQ(errno, EPIPE);
    ::close(pair[0]);
}

// Text before any element is a parse error to gloox, which drops the piece
// and starts afresh, while the bounds take the piece's "<b" as an element
// and then see a CDATA section open: what follows would reach the parser
// unmeasured, so nothing more may reach it.
TEST(BoundedClient, AfterAParseErrorNothingMoreReachesTheParser)
{
    int refusals = 0;
    CountingClient client(gloox::JID("bob@localhost"), "pw", kSmall, [&](const StanzaBounds&) { ++refusals; });
    client.handleReceivedData(nullptr, "AAA<b");
    EXPECT_TRUE(client.parserFailed());
    client.handleReceivedData(nullptr, "ody><![CDATA[");
    client.handleReceivedData(nullptr, "<message><a><b><c><d/></c></b></a></message>");
    client.handleReceivedData(nullptr, "<message><body>2</body></message>");
    EXPECT_EQ(client.stanzas, 0);
    EXPECT_LE(client.deepest, kSmall.maxDepth);
    EXPECT_EQ(refusals, 0);
    EXPECT_FALSE(client.refused());
}

} // namespace
