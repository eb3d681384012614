#include <pjsipkit/calls/CallParser.h>

#include <pjsipkit/SIPLogger.h>

#include <optional>
#include <utility>

namespace sip {

namespace {

// The remote party text comes from the wire (the remote address, a
// P-Asserted-Identity value). One pass over a bounded prefix finds each
// part: no search here may go back over what it has read.

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// Drops the tail of a text cut inside a UTF-8 sequence.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The lines of a text ('.' of the matching rules does not cross a line break).
template <class OnLine>
std::optional<std::string> firstLineMatch(std::string_view text, OnLine onLine) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isLineBreak(text[end])) ++end;
        if (auto found = onLine(text.substr(start, end - start))) return found;
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Leftmost `"…"` followed later on the line by a blank: the text from after
// the first quote up to the character before the blank, the closing quote
// included when other characters stand between it and the blank. Once the
// first quote of a line has no match, no later quote of that line has one.
std::optional<std::string> quotedFollowedByBlank(std::string_view line) {
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::size_t blank = line.find(' ', close + 1);
    if (blank == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(open + 1, blank - 1 - (open + 1)));
}

// Leftmost `"…"`: the text between the quotes.
std::optional<std::string> quoted(std::string_view line) {
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(open + 1, close - open - 1));
}

std::size_t findSchemeIgnoringCase(std::string_view line) {
    for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        const char s = line[i], ip = line[i + 1], p = line[i + 2];
        if ((s == 's' || s == 'S') && (ip == 'i' || ip == 'I') && (p == 'p' || p == 'P') && line[i + 3] == ':') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Leftmost "sip:…@" (scheme in any letter case): the user part.
std::optional<std::string> sipUser(std::string_view line) {
    const std::size_t scheme = findSchemeIgnoringCase(line);
    if (scheme == std::string_view::npos) return std::nullopt;
    const std::size_t at = line.find('@', scheme + 4);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(scheme + 4, at - scheme - 4));
}

void replaceEncodedHash(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "%23") == 0) {
            out.push_back('#');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    text = std::move(out);
}

}  // namespace

ParsedRemoteParty CallParser::parse(std::string_view info) {
    if (info.empty()) {
        SIPLogger::shared().info([] { return "Keine Remote info zu parsen gefunden."; }, "parse(info:)");
        return {};
    }
    const std::string_view text = cutAtCharacter(info, kMaximumInfoLength);
    // The first match of each kind counts; a quoted part or a user part that
    // is empty is no result (except the blank-followed name, which may be).
    const auto q1 = firstLineMatch(text, quotedFollowedByBlank);
    auto q2 = firstLineMatch(text, quoted);
    if (q2 && q2->empty()) q2.reset();
    auto user = firstLineMatch(text, sipUser);
    if (user && user->empty()) user.reset();

    ParsedRemoteParty parsed;
    parsed.number = user ? *user : q1 ? *q1 : q2 ? *q2 : std::string();
    parsed.name = q1 ? *q1 : q2 ? *q2 : user ? *user : std::string();
    replaceEncodedHash(parsed.number);
    replaceEncodedHash(parsed.name);
    SIPLogger::shared().info([&] { return "Parsed Name: " + parsed.name + "; Number: " + parsed.number; },
                             "parse(info:)");
    return parsed;
}

}  // namespace sip
