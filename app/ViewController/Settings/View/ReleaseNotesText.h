#pragma once
// The text rules of the release notes page: the notes of one version (an
// HTML fragment from the update feed) become lines, each with the issue key
// it names put in front.
//
// The notes come from the network. Every step is one pass over the text
// (no regular expression engine that backtracks); a line's shown rest is cut
// to kMaxInfoBytes (at a character boundary, "…" appended) and a version
// yields at most kMaxLines lines, so a hostile feed cannot make rows without
// end. Any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct UpdateLine {
    // The issue key with its colon ("VLAP-12:"), "" when the line names none.
    std::string ticket;
    // The rest of the line, the key removed wherever it stood.
    std::string info;
    bool operator==(const UpdateLine&) const = default;
};

class ReleaseNotesText {
public:
    static constexpr std::size_t kMaxInfoBytes = 2000;
    static constexpr std::size_t kMaxLines = 500;

    // The non-empty lines of the notes, in order.
    static std::vector<UpdateLine> parseReleaseNotes(std::string_view notes);
    // One line: the paragraph and block tags removed, the first issue key
    // ("VLAP-" in any case, digits, a colon) taken out and put in `ticket`.
    static UpdateLine parseUpdateLine(std::string_view line);
};

}  // namespace app
