// The OMEMO element, the store hint and the archive result and query:
// wire forms, parsing of malformed elements, copies.
#include <gtest/gtest.h>

#include <gloox/iq.h>
#include <gloox/message.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <functional>
#include <memory>
#include <vector>

#include "dazerer/Omemo.h"
#include "dazerer/Store.h"
#include "dazerer/Xep0313Extension.h"
#include "dazerer/XmppConstants.h"

using namespace duzi;

namespace {

// Runs one XML string through the parser and returns the root element, owned by the caller. The
// result is null when no element was completed, so the tests assert on it before use. The check on
// feed() is an EXPECT because a fatal gtest assertion can only stand in a function that returns
// void. gloox answers -1 for success and the position of the error otherwise, hence the comparison
// with 0.
std::unique_ptr<gloox::Tag> parse(const std::string& xml)
{
    // Parsed through gloox's own element parser, as on the wire.
    struct Collector : gloox::TagHandler {
        std::unique_ptr<gloox::Tag> tag;
        // The parser deletes its tag once the handler returns, so the collector has to keep a
        // clone; holding the pointer itself would leave it dangling.
        void handleTag(gloox::Tag* t) override { tag.reset(t->clone()); }
    } collector;
    gloox::Parser parser(&collector);
    // feed() takes a non-const reference, so the const argument has to be copied first.
    std::string copy = xml;
    EXPECT_LT(parser.feed(copy), 0) << xml;
    // The pointer is a member of a local, not a local itself, so it isn't moved implicitly and the
    // return wouldn't compile without std::move.
    return std::move(collector.tag);
}

// Serialises an extension for comparison. tag() hands over a new tag, which the unique_ptr frees;
// a null tag becomes the text "(null)", so that "writes nothing" can stand in the same
// expected-string column as real XML.
std::string xmlOf(const gloox::StanzaExtension& ext)
{
    std::unique_ptr<gloox::Tag> tag(ext.tag());
    return tag ? tag->xml() : std::string("(null)");
}

const std::string NS = "xmlns='" + XMLNS_OMEMO + "'";

} // namespace

// The whole string is compared, so the order of attributes and children counts, as do the single
// quotes gloox writes. The cases fix what is left out: prekey appears only when true, and an empty
// rid, sid or payload vanishes. The iv element is the exception and stays as an empty <iv/>.
// Without a key nothing is written at all, even if a source id and a payload are set.
TEST(Omemo, WireFormFollowsTheLayout)
{
    struct Case {
        const char* name;
        std::function<void(Omemo&)> fill;
        std::string xml;
    };
    const std::string ns = "xmlns='" + XMLNS_OMEMO + "'";
    const std::vector<Case> cases = {
        {"full", [](Omemo& o) { o.setSourceId("11"); o.addKey("22", "a2V5", true); o.addKey("33", "b3Rk", false);
                                o.setIV("aXY="); o.setPayload("cGw="); },
         "<encrypted " + ns + "><header sid='11'><key rid='22' prekey='true'>a2V5</key><key rid='33'>b3Rk</key>"
         "<iv>aXY=</iv></header><payload>cGw=</payload></encrypted>"},
        {"no payload, empty rid, empty sid, empty iv", [](Omemo& o) { o.addKey("", "aw==", false); },
         "<encrypted " + ns + "><header><key>aw==</key><iv/></header></encrypted>"},
        {"no keys", [](Omemo& o) { o.setSourceId("1"); o.setPayload("cA=="); }, "(null)"},
    };
    for (const auto& c : cases) {
        // A new object for each case, because addKey() appends and keys from the case before would
        // show up in the next string.
        Omemo omemo;
        c.fill(omemo);
        EXPECT_EQ(c.xml, xmlOf(omemo)) << c.name;
    }
}

// The input mixes good and odd parts in one element: unknown children (junk, other) are skipped, a
// key without rid is kept with an empty rid, and of two iv elements the later one replaces the
// earlier.
TEST(Omemo, ParsingTakesWhatIsThereAndChecksNothing)
{
    auto tag = parse("<encrypted " + NS + "><header sid='7'><key rid='1' prekey='1'>QQ==</key><junk/>"
                     "<key prekey='true'>Qg==</key><iv>first</iv><iv>last</iv></header><payload>UA==</payload>"
                     "<other/></encrypted>");
    ASSERT_TRUE(tag);
    Omemo omemo(tag.get());
    EXPECT_EQ("7", omemo.getSourceId());
    EXPECT_EQ("last", omemo.getIv());
    EXPECT_EQ("UA==", omemo.getPayload());
    // Fatal, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(2u, omemo.getKeys().size());
    // These pointers refer to keys owned by the element and are valid only while it lives.
    const Omemo::Key* first = omemo.getKeys().front();
    const Omemo::Key* second = omemo.getKeys().back();
    EXPECT_EQ("1", first->rid);
    EXPECT_FALSE(first->preKey) << "only \"true\" marks a pre-key";
    EXPECT_EQ("QQ==", first->data);
    EXPECT_EQ("", second->rid);
    EXPECT_TRUE(second->preKey);
}

// One input has the right name in a foreign namespace, the other a wrong name in the right
// namespace. Both carry a complete header and key, so the empty result can only come from the
// check of name and namespace. A null tag gives the same empty element.
TEST(Omemo, WrongNameOrNamespaceGivesAnEmptyElementThatIsNotWritten)
{
    const std::vector<std::string> malformed = {
        "<encrypted xmlns='urn:xmpp:omemo:2'><header sid='1'><key rid='2'>QQ==</key></header></encrypted>",
        "<crypted " + NS + "><header sid='1'><key rid='2'>QQ==</key></header></crypted>"};
    for (const std::string& xml : malformed) {
        auto tag = parse(xml);
        ASSERT_TRUE(tag);
        Omemo omemo(tag.get());
        EXPECT_TRUE(omemo.getKeys().empty()) << xml;
        EXPECT_EQ("", omemo.getSourceId()) << xml;
        EXPECT_EQ("(null)", xmlOf(omemo)) << xml;
    }
    Omemo fromNull(nullptr);
    EXPECT_TRUE(fromNull.getKeys().empty());
}

// The message holds two elements of the same name that differ in namespace and sid. One match with
// sid 9 shows that the filter chose by namespace and not by position, since the foreign element
// comes first.
TEST(Omemo, FilterPicksOnlyTheOmemoNamespace)
{
    Omemo prototype;
    EXPECT_EQ("/message/encrypted[@xmlns='" + XMLNS_OMEMO + "']", prototype.filterString());
    auto message = parse("<message from='a@b/c' to='d@e' type='chat'><encrypted xmlns='urn:xmpp:omemo:2'>"
                         "<header sid='1'/></encrypted><encrypted " + NS + "><header sid='9'>"
                         "<key rid='2'>QQ==</key></header></encrypted></message>");
    ASSERT_TRUE(message);
    // The matches point into the message's own tree, so the message must outlive them.
    auto matches = message->findTagList(prototype.filterString());
    ASSERT_EQ(1u, matches.size());
    EXPECT_EQ("9", Omemo(matches.front()).getSourceId());
}

// Covers both ways of copying, clone() and the copy constructor. If a copy shared its key
// pointers, the second destructor would free them again, or a read after the first one would touch
// freed memory. Reading a survivor after each reset shows that its keys are its own.
TEST(Omemo, CopiesOwnTheirKeysAndDieInEitherOrder)
{
    for (bool originalFirst : {true, false}) {
        auto original = std::make_unique<Omemo>();
        original->addKey("1", "QQ==", true);
        std::unique_ptr<gloox::StanzaExtension> clone(original->clone());
        auto copy = std::make_unique<Omemo>(*original);
        // Compares addresses, not contents: equal pointers would mean a shallow copy.
        EXPECT_NE(original->getKeys().front(), static_cast<Omemo&>(*clone).getKeys().front());
        if (originalFirst) {
            original.reset();
            EXPECT_EQ("1", static_cast<Omemo&>(*clone).getKeys().front()->rid);
            clone.reset();
            EXPECT_EQ("QQ==", copy->getKeys().front()->data);
        } else {
            clone.reset();
            copy.reset();
            EXPECT_TRUE(original->getKeys().front()->preKey);
        }
    }
}

TEST(Store, IsAnEmptyHint)
{
    Store store;
    EXPECT_EQ("<store xmlns='urn:xmpp:hints'/>", xmlOf(store));
    EXPECT_EQ("/message/store[@xmlns='urn:xmpp:hints']", store.filterString());
    std::unique_ptr<gloox::StanzaExtension> clone(store.clone());
    // The type number is how gloox finds an extension on a stanza, so a clone has to keep it.
    EXPECT_EQ(ExtStoreHint, clone->extensionType());
}

// The result carries both queryid='q1' and id='arch-7'. getQueryId() returns the id attribute,
// despite its name, and the two different values make a mix-up visible. The timestamp is the stamp
// text of the delay, not converted.
TEST(Xep0313, ResultWithForwardedMessageAndDelay)
{
    auto tag = parse("<result xmlns='" + XMLNS_STORE_XEP313_1 + "' queryid='q1' id='arch-7'>"
                     "<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' "
                     "stamp='2024-03-05T07:08:09Z'/><message xmlns='jabber:client' from='a@b/c' to='d@e' "
                     "type='chat' id='m1'><body>hi</body></message></forwarded></result>");
    ASSERT_TRUE(tag);
    Xep0313Extension result(tag.get());
    EXPECT_EQ("arch-7", result.getQueryId());
    EXPECT_EQ("2024-03-05T07:08:09Z", result.getTimestamp());
    ASSERT_NE(nullptr, result.embeddedTag());
    EXPECT_EQ("message", result.embeddedTag()->name());
    EXPECT_EQ(nullptr, result.tag()) << "never sent";

    std::unique_ptr<gloox::StanzaExtension> clone(result.clone());
    ASSERT_NE(nullptr, clone->embeddedTag());
    // Each copy has its own embedded tag, so either may be destroyed first.
    EXPECT_NE(result.embeddedTag(), clone->embeddedTag());
}

// None of the three inputs has a delay, so the timestamp is empty throughout. The first two show
// that a result is usable without a forwarded message. The third has a foreign namespace, so even
// its id is ignored.
TEST(Xep0313, ResultsWithoutForwardOrDelayOrOfAnotherVersion)
{
    struct Case {
        std::string xml;
        std::string id;
        bool embedded;
    };
    const std::vector<Case> cases = {
        {"<result xmlns='" + XMLNS_STORE_XEP313_1 + "' id='x'/>", "x", false},
        {"<result xmlns='" + XMLNS_STORE_XEP313_1 + "' id='y'><forwarded xmlns='urn:xmpp:forward:0'>"
         "<message xmlns='jabber:client' from='a@b'/></forwarded></result>", "y", true},
        {"<result xmlns='urn:xmpp:mam:9' id='z'><forwarded xmlns='urn:xmpp:forward:0'/></result>", "", false},
    };
    for (const auto& c : cases) {
        auto tag = parse(c.xml);
        ASSERT_TRUE(tag);
        Xep0313Extension result(tag.get());
        EXPECT_EQ(c.id, result.getQueryId()) << c.xml;
        EXPECT_EQ("", result.getTimestamp()) << c.xml;
        EXPECT_EQ(c.embedded, result.embeddedTag() != nullptr) << c.xml;
    }
    Xep0313Extension prototype;
    auto other = parse("<message><result xmlns='urn:xmpp:mam:9' id='z'/></message>");
    EXPECT_TRUE(other->findTagList(prototype.filterString()).empty());
}

// Starts from 0 milliseconds since the epoch, which becomes the start value
// 1970-01-01T00:00:00.000Z and so excludes nothing. The query is read back from the finished IQ,
// which shows that prepareMessageQuery() attached it to the stanza.
TEST(Xep0313, QueryAsksForEverythingSinceAPointInTime)
{
    gloox::IQ iq(gloox::IQ::Set, gloox::JID(), "id1");
    Xep0313Extension::prepareMessageQuery(0, iq);
    std::unique_ptr<gloox::Tag> tag(iq.tag());
    const gloox::Tag* query = tag->findChild("query");
    ASSERT_NE(nullptr, query);
    EXPECT_EQ(XMLNS_STORE_XEP313_1, query->xmlns());
    const gloox::Tag* form = query->findChild("x");
    ASSERT_NE(nullptr, form);
    EXPECT_EQ("jabber:x:data", form->xmlns());
    EXPECT_EQ("submit", form->findAttribute("type"));
    EXPECT_EQ("Query stored messages", form->findChild("title")->cdata());
    auto fields = form->findChildren("field");
    // Exactly two fields: the hidden FORM_TYPE naming the archive namespace, then start. The order
    // matters to the front() and back() checks below.
    ASSERT_EQ(2u, fields.size());
    EXPECT_EQ("FORM_TYPE", fields.front()->findAttribute("var"));
    EXPECT_EQ("hidden", fields.front()->findAttribute("type"));
    EXPECT_EQ(XMLNS_STORE_XEP313_1, fields.front()->findChild("value")->cdata());
    EXPECT_EQ("start", fields.back()->findAttribute("var"));
    EXPECT_FALSE(fields.back()->hasAttribute("type"));
    EXPECT_EQ("1970-01-01T00:00:00.000Z", fields.back()->findChild("value")->cdata());

    // 1709622489045 ms is 1709622489 s, or 2024-03-05 07:08:09 UTC, plus 45 ms. The remainder has
    // to be padded to three digits: ".45" would mean 450 ms.
    Xep0313Extension::Query later(1709622489045);
    std::unique_ptr<gloox::Tag> laterTag(later.tag());
    EXPECT_NE(std::string::npos, laterTag->xml().find("2024-03-05T07:08:09.045Z"));
    std::unique_ptr<gloox::StanzaExtension> clone(later.clone());
    EXPECT_EQ(1709622489045, static_cast<Xep0313Extension::Query&>(*clone).since());
}
