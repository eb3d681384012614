/*
 * Turns a link's text, or the contacts of a start-call interaction, into a dialable number or
 * nothing. startCallHandle() only picks a handle and passes it to callHandle(), so both sources go
 * through the same checks. There the text is cut, then decoded, then checked character by
 * character, so an escape cannot bring in a character that is refused in plain form.
 */
#include "app/Util/CallHandle.h"

#include <array>
#include <vector>

namespace app {

namespace {

// Changes A to Z only, whatever the locale; bytes of UTF-8 sequences stay as they are.
std::string lowerAsciiCallText(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void eraseAllCallText(std::string& text, std::string_view piece) {
    // The search goes on at the same index, because the text after the erased piece has moved
    // there.
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

int hexDigitCallValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pass of percent decoding; a broken escape fails the whole text.
std::optional<std::string> percentDecodedCallText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%4" fails. "%2B" gives 2 * 16 + 11 = 43, which is "+".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitCallValue(text[i + 1]);
        const int low = hexDigitCallValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Together with the loop's own step this passes both digits. The decoded character is not
        // read again, so "%252B" becomes "%2B", whose "%" callHandle() then refuses.
        i += 2;
    }
    return out;
}

bool isDialableCallChar(char c) {
    static constexpr std::array<char, 9> extra{'+', '*', '#', ' ', '-', '.', '/', '(', ')'};
    if (c >= '0' && c <= '9') return true;
    for (char e : extra)
        if (c == e) return true;
    return false;
}

}  // namespace

std::optional<std::string> callHandle(std::string_view text, bool isURL) {
    // Tested before the text is copied, so an oversized link costs no work.
    if (text.size() > kMaxCallURLLength) return std::nullopt;
    std::string rest = lowerAsciiCallText(text);
    if (isURL) {
        std::string_view scheme;
        if (rest.starts_with("tel:")) {
            scheme = "tel:";
        } else if (rest.starts_with("callto:")) {
            scheme = "callto:";
        } else {
            return std::nullopt;
        }
        eraseAllCallText(rest, scheme);
        if (rest.starts_with("//")) eraseAllCallText(rest, "//");
    }
    // Comes after the scheme is gone, so "tel:queue:12" gives "12".
    if (rest.starts_with("queue:")) rest.erase(0, 6);
    // Cut before decoding: "+49%2030;ext=5" gives "+49 30", while an escaped ";" stays in the
    // number and is refused below. Without either mark the whole text is kept.
    rest = rest.substr(0, rest.find_first_of(";?"));
    auto number = percentDecodedCallText(rest);
    if (!number || number->empty() || number->size() > kMaxCallNumberLength) return std::nullopt;
    for (char c : *number)
        if (!isDialableCallChar(c)) return std::nullopt;
    return number;
}

std::string loggableURLText(std::string_view text, std::size_t limit) {
    std::string out;
    const auto shown = text.size() > limit ? limit : text.size();
    out.reserve(shown + 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
    }
    if (text.size() > limit) out += "\xE2\x80\xA6";
    return out;
}


std::optional<std::string> startCallHandle(const std::optional<framework::INInteraction>& interaction,
                                           qvlogging::Logger& log) {
    if (!interaction) return std::nullopt;
    const auto* intent = std::get_if<framework::StartCallIntent>(&interaction->intent);
    if (!intent) return std::nullopt;
    std::vector<std::string> handles;
    for (const auto& person : intent->contacts) {
        if (person.personHandle && person.personHandle->type == framework::INPersonHandleType::phoneNumber &&
            person.personHandle->value)
            handles.push_back(*person.personHandle->value);
    }
    // The second pass takes handles of other types only when no phone number was found.
    if (handles.empty()) {
        log.info("No Contacts with phoneNumber Found");
        for (const auto& person : intent->contacts)
            if (person.personHandle && person.personHandle->value) handles.push_back(*person.personHandle->value);
    }
    if (handles.empty()) return std::nullopt;
    // Only the first handle is tried. If it is not dialable, the result is none, even when later
    // contacts have a number.
    return callHandle(handles.front(), false);
}

}  // namespace app
