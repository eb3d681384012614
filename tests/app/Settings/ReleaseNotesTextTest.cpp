// The release notes' line rules over feed text, hostile lines included.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/ViewController/Settings/View/ReleaseNotesText.h"

namespace app {
namespace {

using Text = ReleaseNotesText;

TEST(ReleaseNotesText, LineRules) {
    struct Row {
        std::string line;
        UpdateLine expected;
    };
    const std::vector<Row> rows{
        {"<p></p>", {"", ""}},
        {"<div><p>Plain</p></div>", {"", "Plain"}},
        {"Fixed the ring tone VLAP-12: after hold", {"VLAP-12:", "Fixed the ring tone  after hold"}},
        {"vlap-7: lower-case prefix", {"vlap-7:", " lower-case prefix"}},
        {"VlAp-70:mixed", {"VlAp-70:", "mixed"}},
        {"VLAP-3: first, VLAP-3: again", {"VLAP-3:", " first,  again"}},
        {"VLAP-1: one VLAP-2: two", {"VLAP-1:", " one VLAP-2: two"}},
        {"VVLAP-5:x", {"VLAP-5:", "Vx"}},
        {"VLAP-: no digits", {"", "VLAP-: no digits"}},
        {"VLAP-12 no colon", {"", "VLAP-12 no colon"}},
        {"VLAP-12", {"", "VLAP-12"}},
        {"VLAP-", {"", "VLAP-"}},
        {"<b>Bold</b> and <P>upper</P>", {"", "<b>Bold</b> and <P>upper</P>"}},
        {"VLAP-9:", {"VLAP-9:", ""}},
        {"ÄVLAP-4: umlaut", {"VLAP-4:", "Ä umlaut"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(Text::parseUpdateLine(row.line), row.expected);
    }
}

TEST(ReleaseNotesText, NotesSplitAtEveryNewlineAndDropEmptyLines) {
    const auto lines = Text::parseReleaseNotes("a\r\nb\n\n<p></p>\rc\xE2\x80\xA8" "d\xC2\x85" "e\x0B" "f\x0C" "VLAP-1:g\n");
    std::vector<std::string> shown;
    for (const auto& line : lines) shown.push_back(line.ticket + line.info);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "VLAP-1:g"}));
    EXPECT_TRUE(Text::parseReleaseNotes("").empty());
    EXPECT_TRUE(Text::parseReleaseNotes("\n\r\n<p></p>\n").empty());

    std::string many;
    for (std::size_t i = 0; i < Text::kMaxLines + 100; ++i) many += "line\n";
    EXPECT_EQ(Text::parseReleaseNotes(many).size(), Text::kMaxLines);
}

// One pass over a long line: a key far out is still found, and the rest is
// cut to a bounded text at a character boundary. The time bound is only
// there to catch a search that is not linear (a backtracking one takes
// minutes here or overflows its stack); speed is measured elsewhere.
TEST(ReleaseNotesText, OneMebibyteLinesParseInOnePass) {
    constexpr std::size_t kMiB = 1u << 20;
    struct Row {
        const char* name;
        std::string line;
        std::string ticket;
    };
    std::string digitsWithoutColon;
    while (digitsWithoutColon.size() < kMiB) digitsWithoutColon += "vlap-1234567890123456789 ";
    std::string keyAtTheEnd(kMiB, 'x');
    keyAtTheEnd += "VLAP-42:";
    std::string umlauts;
    while (umlauts.size() < kMiB) umlauts += "\xC3\xA4";
    const std::vector<Row> rows{
        {"no key", std::string(kMiB, 'a'), ""},
        {"prefixes and digits, no colon", digitsWithoutColon, ""},
        {"one long run of digits", "VLAP-" + std::string(kMiB, '7'), ""},
        {"key at the end", keyAtTheEnd, "VLAP-42:"},
        {"two-byte characters", umlauts, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        const auto lines = Text::parseReleaseNotes(row.line);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].ticket, row.ticket);
        const std::string& info = lines[0].info;
        EXPECT_LE(info.size(), Text::kMaxInfoBytes + 3);
        ASSERT_GE(info.size(), 3u);
        EXPECT_EQ(info.substr(info.size() - 3), "\xE2\x80\xA6") << "cut lines end in an ellipsis";
        EXPECT_EQ(info.compare(0, 100, row.line, 0, 100), 0) << "the line's start is kept";
    }
    // The cut never splits a character.
    const auto cut = Text::parseUpdateLine("a" + umlauts).info;
    EXPECT_EQ(cut.substr(0, cut.size() - 3).size() % 2, 1u);
}

}  // namespace
}  // namespace app
