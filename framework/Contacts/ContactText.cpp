/*
 * Classifies, splits, trims and upper-cases UTF-8 text with ICU. The classifying, splitting and
 * trimming functions walk the text through eachScalar and cut at byte offsets, so the pieces they
 * return are unchanged input bytes, while characters and uppercased convert to UTF-16 and back.
 * Ill-formed bytes reach the first group as negative scalars, which match no predicate, and turn
 * into replacement characters in the conversion.
 */
#include "ContactText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace framework::contacts {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Calls `visit(scalar, begin, end)` for each scalar; stops when it returns false.
template <class Visit>
bool eachScalar(std::string_view text, Visit visit) {
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        const std::int32_t begin = at;
        UChar32 c = 0;
        // Moves at past the sequence and makes c negative when it is ill-formed. For "é1" the
        // visits get the byte ranges 0 to 2 and 2 to 3.
        U8_NEXT(text.data(), at, length, c);
        if (!visit(c, begin, at)) return false;
    }
    return true;
}

// Marks count too, so a letter written as a base and a combining accent still passes allLetters.
bool isLetter(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }
// The tab is named separately because its general category is control, not space separator.
bool isNameSpace(UChar32 c) { return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }
bool isWhite(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

template <class Pred>
std::string trimWith(std::string_view text, Pred pred) {
    // While first equals the size, no scalar has been kept. For " ab " first becomes 1 and last 3,
    // so two bytes are copied.
    std::size_t first = text.size(), last = 0;
    eachScalar(text, [&](UChar32 c, std::int32_t begin, std::int32_t end) {
        if (!pred(c)) {
            if (first == text.size()) first = static_cast<std::size_t>(begin);
            last = static_cast<std::size_t>(end);
        }
        return true;
    });
    if (first == text.size()) return {};
    return std::string(text.substr(first, last - first));
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    const icu::UnicodeString u = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        out.push_back(std::string(text));
        return out;
    }
    // The iterator refers to u without owning it, so u must live until the loop ends. The
    // boundaries are UTF-16 positions in u, not byte offsets in text.
    it->setText(u);
    std::int32_t begin = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; begin = end, end = it->next()) {
        out.push_back(toUtf8(icu::UnicodeString(u, begin, end - begin)));
    }
    return out;
}

bool allLetters(std::string_view text) {
    return eachScalar(text, [](UChar32 c, std::int32_t, std::int32_t) { return isLetter(c); });
}

bool allDecimalDigits(std::string_view text) {
    return eachScalar(text, [](UChar32 c, std::int32_t, std::int32_t) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER; });
}

std::vector<std::string> splitAtNameSpace(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t partBegin = 0;
    eachScalar(text, [&](UChar32 c, std::int32_t begin, std::int32_t end) {
        if (isNameSpace(c)) {
            parts.emplace_back(text.substr(partBegin, static_cast<std::size_t>(begin) - partBegin));
            partBegin = static_cast<std::size_t>(end);
        }
        return true;
    });
    // The rest is added even when empty: "a  b" gives "a", an empty part and "b", and an empty
    // text gives one empty part.
    parts.emplace_back(text.substr(partBegin));
    return parts;
}

std::string trimNameSpace(std::string_view text) { return trimWith(text, isNameSpace); }
std::string trimWhitespaceAndNewlines(std::string_view text) { return trimWith(text, isWhite); }

std::string uppercased(std::string_view text) {
    icu::UnicodeString u = fromUtf8(text);
    // The result can be longer than the input, as "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

}  // namespace framework::contacts
