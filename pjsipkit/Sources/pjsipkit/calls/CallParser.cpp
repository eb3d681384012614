#include <pjsipkit/calls/CallParser.h>

#include <pjsipkit/SIPLogger.h>

#include <optional>
#include <regex>
#include <utility>

namespace sip {

namespace {

// Leftmost match of `pattern` (case-insensitive, lazy quantifiers, '.' stops
// at line breaks); none when there is no match or it is shorter than
// `minimumLength`. The result drops `dropFront` and `dropBack` characters.
// Byte lengths serve: the shortest matches are ASCII, so the minimum-length
// checks decide as they would on UTF-16 units.
std::optional<std::string> search(const std::string& text, const std::regex& pattern, std::size_t minimumLength,
                                  std::size_t dropFront, std::size_t dropBack) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) return std::nullopt;
    const std::string whole = match.str(0);
    if (whole.size() < minimumLength || whole.size() < dropFront + dropBack) return std::nullopt;
    return whole.substr(dropFront, whole.size() - dropFront - dropBack);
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

const std::regex& quotedFollowedByBlank() {
    static const std::regex pattern("\"(.*?)\".*? ", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}
const std::regex& quoted() {
    static const std::regex pattern("\"(.*?)\"", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}
const std::regex& sipUser() {
    static const std::regex pattern("sip:(.*?)@", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

}  // namespace

ParsedRemoteParty CallParser::parse(std::string_view info) {
    if (info.empty()) {
        SIPLogger::shared().info([] { return "Keine Remote info zu parsen gefunden."; }, "parse(info:)");
        return {};
    }
    const std::string text(info);
    const auto q1 = search(text, quotedFollowedByBlank(), 0, 1, 2);
    const auto q2 = search(text, quoted(), 3, 1, 1);
    const auto user = search(text, sipUser(), 6, 4, 1);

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
