// A list body decoded as its bytes arrive gives what the whole body gives,
// wherever the pieces are cut and whether the records are kept or each
// handed on: the same records in the same order, the same entries left out,
// the same error. And it stays bounded: an entry nested too deeply is left
// out instead of read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelistoRestConnector/dto/GlobalPhoneBookDTOs.h"
#include "VelistoRestConnector/dto/ListStreamDecoder.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto {
namespace {

using Number = PhoneBookGlobalPhoneNumberDTO;

std::string entry(const std::string& number, const std::string& extra = "") {
    auto text = encode(Number{.defaultNumber = true, .number = number, .type = PhoneBookNumberTypeModel{}}).value();
    if (!extra.empty()) text.insert(text.size() - 1, "," + extra);
    return text;
}

struct Decoded {
    bool ok = false;
    std::vector<std::string> numbers;
    std::size_t skipped = 0;
    std::size_t total = 0;
    std::string error;

    bool operator==(const Decoded&) const = default;
};

Decoded summary(const CodingResult<std::vector<Number>>& result, const SkippedEntries& skipped) {
    Decoded d;
    d.ok = result.ok();
    if (d.ok) {
        for (const auto& n : result.value()) d.numbers.push_back(n.number);
        d.skipped = skipped.skipped;
        d.total = skipped.total;
        if (skipped.first) d.error = skipped.first->description();
    } else {
        d.error = result.error().description();
    }
    return d;
}

Decoded streamed(const std::vector<std::string_view>& pieces) {
    ListStreamDecoder<Number> decoder;
    for (const auto piece : pieces) decoder.feed(piece);
    SkippedEntries skipped;
    const auto result = decoder.finish(&skipped);
    return summary(result, skipped);
}

// The same with each record handed on as it is decoded: what was handed on
// stands for the list (and is dropped on a failure).
Decoded handedOn(const std::vector<std::string_view>& pieces) {
    ListStreamDecoder<Number> decoder;
    std::vector<Number> handed;
    decoder.handEachTo([&](Number&& n) { handed.push_back(std::move(n)); });
    for (const auto piece : pieces) decoder.feed(piece);
    SkippedEntries skipped;
    auto result = decoder.finish(&skipped);
    if (!result) return summary(result, skipped);
    EXPECT_TRUE(result.value().empty()) << "a record was kept as well as handed on";
    return summary(CodingResult<std::vector<Number>>(std::move(handed)), skipped);
}

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    out << (d.ok ? "ok" : "failed") << " [";
    for (const auto& n : d.numbers) out << n << ";";
    return out << "] skipped " << d.skipped << "/" << d.total << " " << d.error;
}

TEST(ListStreamDecoder, GivesWhatTheWholeBodyGivesWhereverItIsCut) {
    const std::string good = entry("201");
    const std::string other = entry(R"(a,b],{\"c\\\",[d}\\)", R"("extra":[1,{"k":[2,"]}"]},null])");
    const std::string quoted = entry(R"(q\"],[)");
    const std::string bad = R"({"defaultNumber":true,"number":5,"type":"x"})";
    const std::vector<std::string> bodies = {
        "[]", " \n[ ]\t", "[" + good + "]", " [ " + good + " ,\n" + other + " , " + good + " ] \r\n",
        "[" + good + "," + bad + "," + other + "]", "[" + bad + "," + bad + "]", "[1,\"x\",null,[]]",
        "[" + good + ",7," + good + "]", "[" + quoted + "," + good + "]",
        // Not lists, or not JSON at all.
        "", "   ", "{}", R"({"items":[)" + good + "]}", "\"[1]\"", "\xEF\xBB\xBF[" + good + "]",
        "[", "[" + good, "[" + good + ",", "[" + good + ",]", "[," + good + "]", "[" + good + " " + good + "]",
        "[" + good + "]x", "[" + good + "]]", "[}", "[" + good + "}", "[" + good + ",\"open]",
        "[{\"a\":1]}]", "[" + good.substr(0, good.size() - 1) + "]",
        // The JSON reader ends its input at a NUL outside a text.
        std::string("[]\0name\":", 9), "[" + good + "]" + std::string(1, '\0') + "junk",
        "[" + good + std::string(1, '\0') + "," + good + "]", "[\"a" + std::string(1, '\0') + "\"]",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE("body: " + body);
        SkippedEntries wholeSkipped;
        const auto whole = decodeList<Number>(body, &wholeSkipped);
        const Decoded expected = summary(whole, wholeSkipped);

        EXPECT_EQ(streamed({body}), expected);
        EXPECT_EQ(handedOn({body}), expected) << "each handed on";
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(std::string_view(body).substr(i, 1));
        EXPECT_EQ(streamed(bytes), expected) << "fed a byte at a time";
        for (std::size_t cut = 0; cut <= body.size(); ++cut) {
            const std::string_view all(body);
            const Decoded two = streamed({all.substr(0, cut), all.substr(cut)});
            EXPECT_EQ(two, expected) << "cut at " << cut;
            const Decoded twoHanded = handedOn({all.substr(0, cut), all.substr(cut)});
            EXPECT_EQ(twoHanded, expected) << "each handed on, cut at " << cut;
            if (two != expected || twoHanded != expected) break;
        }
    }
}

// Real records nest a few levels; an entry nested past the bound is left out
// like any entry that does not decode, and its text is not kept while the
// rest of it arrives. The whole body, read at once, leaves out the same.
TEST(ListStreamDecoder, AnEntryNestedTooDeeplyIsLeftOutAndTheRestKept) {
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + "0" + std::string(levels, ']');
    };
    const std::size_t deepest = ListBodySplitter::kMaxEntryDepth - 1;  // the entry's own object is one level
    const std::string body = "[" + entry("1", "\"x\":" + nested(deepest)) + "," +
                             entry("2", "\"x\":" + nested(deepest + 1)) + "," + entry("3", "\"x\":" + nested(100000)) +
                             "," + entry("4") + "]";
    for (const std::size_t piece : {body.size(), std::size_t{7}}) {
        SCOPED_TRACE(piece);
        std::vector<std::string_view> pieces;
        for (std::size_t at = 0; at < body.size(); at += piece) pieces.push_back(std::string_view(body).substr(at, piece));
        const Decoded d = streamed(pieces);
        ASSERT_TRUE(d.ok) << d;
        EXPECT_EQ(d.numbers, (std::vector<std::string>{"1", "4"}));
        EXPECT_EQ(d.skipped, 2u);
        EXPECT_EQ(d.total, 4u);
        EXPECT_NE(d.error.find("nested too deeply"), std::string::npos) << d.error;
        EXPECT_NE(d.error.find("Index 1"), std::string::npos) << d.error;
    }
    SkippedEntries wholeSkipped;
    const auto whole = decodeList<Number>(body, &wholeSkipped);
    EXPECT_EQ(summary(whole, wholeSkipped), streamed({body})) << "the whole body is read to the same bound";

    ListStreamDecoder<Number> none;
    none.feed("[" + entry("1", "\"x\":" + nested(deepest + 1)) + "]");
    SkippedEntries skipped;
    const auto failed = none.finish(&skipped);
    ASSERT_FALSE(failed) << "a list with no entry that decodes fails";
    EXPECT_NE(failed.error().description().find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace velisto
