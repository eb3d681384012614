/*
 * Turns a byte stream into text an XML parser can take, one byte at a time, so a reference or
 * UTF-8 sequence may be split between pieces of input. Outside markup, bytes from 0x80 up take the
 * UTF-8 path and the rest the ASCII path. Each path first settles what the other left unfinished,
 * so a pending reference and a pending sequence never exist together.
 */
#include "CharacterRepair.h"

#include <array>
#include <charconv>
#include <string_view>

namespace duzi {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Longer than any reference a chat server writes ("&#x10FFFF;", "&quot;").
constexpr std::size_t kLongestReference = 12;
constexpr std::array<std::string_view, 5> kEntities = {"amp", "lt", "gt", "apos", "quot"};

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void appendUtf8(std::uint32_t point, std::string& out)
{
    // No one-byte form: endReference keeps points below 0x80 as references. U+1F600 becomes F0 9F
    // 98 80.
    if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
}

// The code point of "#65" or "#x41"; nothing for any other shape.
bool numericReference(std::string_view name, std::uint32_t& point)
{
    if (name.size() < 2 || name[0] != '#') return false;
    int base = 10;
    name.remove_prefix(1);
    if (name[0] == 'x') {
        base = 16;
        name.remove_prefix(1);
    }
    if (name.empty()) return false;
    // Parsing must consume the whole name: "#12a" stops at the "a" and fails, as does a number too
    // large for 32 bits.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), point, base);
    return error == std::errc() && end == name.data() + name.size();
}

} // namespace

bool xmlCharacter(std::uint32_t point)
{
    return point == 0x9 || point == 0xA || point == 0xD || (point >= 0x20 && point <= 0xD7FF) ||
           (point >= 0xE000 && point <= 0xFFFD) || (point >= 0x10000 && point <= 0x10FFFF);
}

void CharacterRepair::replacement(std::string& out)
{
    out += kReplacement;
    ++replaced_;
}

void CharacterRepair::take(char c, Context context, std::string& out)
{
    const auto byte = static_cast<unsigned char>(c);
    if (context == Context::markup) {
        out.push_back(c);
        return;
    }
    if (byte >= 0x80) {
        if (!reference_.empty()) abandonReference(out);
        takeNonAscii(byte, out);
        return;
    }
    if (missing_ > 0) {
        // A sequence cut off by a plain character.
        sequence_.clear();
        missing_ = 0;
        replacement(out);
    }
    takeAscii(c, context, out);
}

void CharacterRepair::takeAscii(char c, Context context, std::string& out)
{
    if (!reference_.empty()) {
        if (c == ';') {
            endReference(out);
            return;
        }
        // The count includes the "&", and a "#" is accepted only directly after it.
        if (reference_.size() < kLongestReference && (alnum(c) || (c == '#' && reference_.size() == 1))) {
            reference_.push_back(c);
            return;
        }
        // The byte that broke the reference is still handled below: in "&&amp;" the second "&"
        // opens a reference of its own.
        abandonReference(out);
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        replacement(out);
        return;
    }
    if (c == '&' && context == Context::text) {
        reference_ = "&";
        return;
    }
    out.push_back(c);
}

void CharacterRepair::takeNonAscii(unsigned char c, std::string& out)
{
    if (c < 0xC0) {
        if (missing_ == 0) {
            replacement(out);  // a continuation byte without its start
            return;
        }
        sequence_.push_back(static_cast<char>(c));
        if (--missing_ == 0) endSequence(out);
        return;
    }
    // A new start byte cuts off the unfinished sequence, which costs one replacement however many
    // bytes it held; the new byte is then judged by itself.
    if (missing_ > 0) {
        sequence_.clear();
        missing_ = 0;
        replacement(out);
    }
    if (c < 0xC2 || c > 0xF4) {
        replacement(out);  // an overlong start or no UTF-8 at all
        return;
    }
    missing_ = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    sequence_.assign(1, static_cast<char>(c));
}

void CharacterRepair::endSequence(std::string& out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(sequence_.data());
    const std::size_t extra = sequence_.size() - 1;
    // The mask keeps the start byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes. E2
    // 82 AC gives 0x2, then 0x82, then 0x20AC.
    std::uint32_t point = bytes[0] & (0x3F >> extra);
    for (std::size_t i = 1; i <= extra; ++i) point = (point << 6) | (bytes[i] & 0x3F);
    constexpr std::array<std::uint32_t, 4> kSmallest = {0, 0x80, 0x800, 0x10000};
    // Catches what the start byte alone cannot show: E0 80 AF decodes to 0x2F, below 0x800 and so
    // overlong, and ED A0 80 to the surrogate 0xD800.
    if (point < kSmallest[extra] || !xmlCharacter(point)) {
        replacement(out);
    } else {
        out += sequence_;
    }
    sequence_.clear();
}

void CharacterRepair::endReference(std::string& out)
{
    // For "&;" the name is empty, matches nothing and ends as a replacement.
    const std::string_view name = std::string_view(reference_).substr(1);
    std::uint32_t point = 0;
    bool known = false;
    for (const auto entity : kEntities) known = known || name == entity;
    if (known) {
        out += reference_;
        out.push_back(';');
    } else if (!numericReference(name, point) || !xmlCharacter(point)) {
        replacement(out);
    } else if (point < 0x80) {
        // Stays a reference: it may stand for "<", "&" or a quote.
        out += "&#" + std::to_string(point) + ";";
    } else {
        appendUtf8(point, out);
    }
    reference_.clear();
}

// An "&" that starts no reference: it alone is replaced, what followed it
// is plain text.
void CharacterRepair::abandonReference(std::string& out)
{
    replacement(out);
    // Needs no second check, since takeAscii stores only letters, digits and "#" after the "&":
    // "&foo " gives U+FFFD, then "foo", and the blank follows from the caller.
    out.append(reference_, 1);
    reference_.clear();
}

} // namespace duzi
