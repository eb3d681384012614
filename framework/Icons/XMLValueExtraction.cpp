#include <algorithm>
#include <string>

#include "framework/Icons/IconInfo.h"

namespace framework {

namespace {

// The texts searched here come from outside (push payloads, server
// settings), so the search is a plain linear scan: no pattern engine whose
// recursion grows with the input. Names are literal text, compared without
// regard to ASCII case; a value never spans a line break.

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// The first position at or after `from` where `needle` starts, ignoring case.
size_t findCaseless(std::string_view text, std::string_view needle, size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t at = from; at + needle.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < needle.size() && lowered(text[at + i]) == lowered(needle[i])) ++i;
        if (i == needle.size()) return at;
    }
    return std::string_view::npos;
}

// The text between the first `opening` and the nearest `closing` after it
// on the same line; an opening whose line holds no closing is passed over.
std::optional<std::string> firstEnclosed(std::string_view text, std::string_view opening, std::string_view closing) {
    size_t from = 0;
    while (true) {
        const size_t start = findCaseless(text, opening, from);
        if (start == std::string_view::npos) return std::nullopt;
        const size_t valueStart = start + opening.size();
        size_t lineEnd = valueStart;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd])) ++lineEnd;
        const size_t close = findCaseless(text.substr(0, lineEnd), closing, valueStart);
        if (close != std::string_view::npos) return std::string(text.substr(valueStart, close - valueStart));
        // Every later opening before this line break meets the same break
        // first, so the search resumes on the next line.
        if (lineEnd >= text.size()) return std::nullopt;
        from = std::max(lineEnd, start + 1);
    }
}

}  // namespace

std::optional<std::string> extractXMLTagContent(std::string_view tag, std::string_view text) {
    const std::string name(tag);
    return firstEnclosed(text, "<" + name + ">", "</" + name + ">");
}

std::optional<std::string> extractXMLAttributeValue(std::string_view attribute, std::string_view text) {
    return firstEnclosed(text, std::string(attribute) + "=\"", "\"");
}

}  // namespace framework
