#include "app/Util/LinkFinder.h"

#include <string>

namespace app {

namespace {

bool linkFinderIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool linkFinderIsAlnum(char c) { return linkFinderIsAlpha(c) || (c >= '0' && c <= '9'); }
bool linkFinderIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that end a link: white space, and the brackets and quotes
// that usually surround one.
bool linkFinderStops(char c) { return linkFinderIsSpace(c) || c == '<' || c == '>' || c == '"' || c == '`'; }

// Punctuation that closes a sentence rather than belonging to the link.
bool linkFinderTrailing(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']' ||
           c == '}' || c == '\'';
}

// The end of a link whose body starts at `from`: up to the first stop
// character, with closing punctuation trimmed.
std::size_t linkFinderEnd(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && !linkFinderStops(text[end])) ++end;
    while (end > from && linkFinderTrailing(text[end - 1])) --end;
    return end;
}

bool linkFinderHostStart(std::string_view text, std::size_t at) {
    return at < text.size() && (linkFinderIsAlnum(text[at]) || static_cast<unsigned char>(text[at]) >= 0x80 ||
                                text[at] == '[');
}

bool linkFinderStartsWithI(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<LinkRange> findLinks(std::string_view text) {
    std::vector<LinkRange> links;
    std::size_t i = 0;
    while (i < text.size()) {
        // A link begins at a word start: not after an ASCII letter or digit.
        const bool wordStart = i == 0 || !linkFinderIsAlnum(text[i - 1]);
        if (!wordStart || !linkFinderIsAlpha(text[i])) {
            ++i;
            continue;
        }
        // A scheme: a letter, then letters, digits, "+", "-" or ".", then "://".
        std::size_t j = i + 1;
        while (j < text.size() && (linkFinderIsAlnum(text[j]) || text[j] == '+' || text[j] == '-' || text[j] == '.'))
            ++j;
        std::size_t bodyStart = std::string_view::npos;
        if (text.substr(j, 3) == "://" && linkFinderHostStart(text, j + 3))
            bodyStart = j + 3;
        else if (linkFinderStartsWithI(text, i, "www.") && linkFinderHostStart(text, i + 4))
            bodyStart = i + 4;
        if (bodyStart == std::string_view::npos) {
            i = j;
            continue;
        }
        const std::size_t end = linkFinderEnd(text, bodyStart);
        // "www." alone, or a host without a dot after "www.", is no link.
        const std::string_view body = text.substr(bodyStart, end - bodyStart);
        const bool www = bodyStart == i + 4;
        if (body.empty() || (www && body.find('.') == std::string_view::npos)) {
            i = end > i ? end : i + 1;
            continue;
        }
        links.push_back({i, end - i});
        i = end;
    }
    return links;
}

LinkContentKind linkContentKind(std::string_view text) {
    const auto links = findLinks(text);
    if (links.empty()) return LinkContentKind::noLink;
    if (links.size() > 1) return LinkContentKind::containsLink;
    auto trim = [](std::string_view part) {
        while (!part.empty() && linkFinderIsSpace(part.front())) part.remove_prefix(1);
        while (!part.empty() && linkFinderIsSpace(part.back())) part.remove_suffix(1);
        return part;
    };
    const auto link = trim(text.substr(links[0].offset, links[0].length));
    return trim(text) == link ? LinkContentKind::onlyLink : LinkContentKind::containsLink;
}

}  // namespace app
