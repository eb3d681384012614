#include "app/ViewController/Settings/View/ReleaseNotesText.h"

#include <array>

namespace app {

namespace {

constexpr std::string_view kKeyPrefix = "vlap-";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The length of the newline character starting at `at` (0: none): line
// feed, vertical tab, form feed, carriage return, next line, line and
// paragraph separator.
std::size_t newlineLength(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    const auto next = [&](std::size_t k) {
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
    };
    if (c == 0xC2 && next(1) == 0x85) return 2;
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;
    return 0;
}

void removeAll(std::string& text, std::string_view what) {
    if (what.empty() || text.size() < what.size()) return;
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t found = text.find(what); found != std::string::npos; found = text.find(what, from)) {
        kept.append(text, from, found - from);
        from = found + what.size();
    }
    kept.append(text, from, std::string::npos);
    text = std::move(kept);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first issue key in `text`. A failed try at one position ends inside
// its digits, and no later try can start there, so the search is one pass.
std::string_view firstKey(std::string_view text) {
    std::size_t at = 0;
    while (at + kKeyPrefix.size() < text.size()) {
        std::size_t k = 0;
        while (k < kKeyPrefix.size() && lower(text[at + k]) == kKeyPrefix[k]) ++k;
        if (k < kKeyPrefix.size()) {
            at += k == 0 ? 1 : k;
            continue;
        }
        std::size_t end = at + k;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end > at + k && end < text.size() && text[end] == ':') return text.substr(at, end + 1 - at);
        at = end;
    }
    return {};
}

// At most kMaxInfoBytes of `text`, cut before a character's first byte.
void bound(std::string& text) {
    if (text.size() <= ReleaseNotesText::kMaxInfoBytes) return;
    std::size_t cut = ReleaseNotesText::kMaxInfoBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += kEllipsis;
}

}  // namespace

std::vector<UpdateLine> ReleaseNotesText::parseReleaseNotes(std::string_view notes) {
    std::vector<UpdateLine> lines;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        if (end > start && lines.size() < kMaxLines) {
            auto line = parseUpdateLine(notes.substr(start, end - start));
            if (!line.ticket.empty() || !line.info.empty()) lines.push_back(std::move(line));
        }
    };
    for (std::size_t at = 0; at < notes.size();) {
        const std::size_t length = newlineLength(notes, at);
        if (length == 0) {
            ++at;
            continue;
        }
        take(at);
        at += length;
        start = at;
    }
    take(notes.size());
    return lines;
}

UpdateLine ReleaseNotesText::parseUpdateLine(std::string_view line) {
    std::string cleaned(line);
    for (std::string_view tag : std::array<std::string_view, 4>{"<p>", "<div>", "</div>", "</p>"}) removeAll(cleaned, tag);
    UpdateLine result;
    const std::string_view key = firstKey(cleaned);
    if (!key.empty()) {
        result.ticket = std::string(key);
        removeAll(cleaned, result.ticket);
    }
    result.info = std::move(cleaned);
    bound(result.info);
    return result;
}

}  // namespace app
