#include <framework/Keychain/AccountSuffix.h>

#include <string>

namespace framework {
namespace {

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code points that join the character before them into one
// user-perceived character: combining marks and variation selectors (the
// ranges that matter after a Latin letter), and the zero-width joiner.
bool extendsPrevious(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xFE20 && cp <= 0xFE2F) ||
           (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x200D;
}

char32_t decodeLast(std::string_view text, std::size_t start) {
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = text.size() - start;
    if (lead < 0x80 || length == 1) return lead;
    char32_t cp = lead & (lead >= 0xF0 ? 0x07 : lead >= 0xE0 ? 0x0F : 0x1F);
    for (std::size_t i = start + 1; i < text.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return cp;
}

}  // namespace

std::string_view rawValue(AccountSuffix suffix) {
    switch (suffix) {
        case AccountSuffix::a: return "a";
        case AccountSuffix::b: return "b";
        case AccountSuffix::c: return "c";
        case AccountSuffix::d: return "d";
    }
    return {};
}

std::optional<AccountSuffix> accountSuffixFromRawValue(std::string_view text) {
    for (auto suffix : kAllAccountSuffixes) {
        if (rawValue(suffix) == text) return suffix;
    }
    return std::nullopt;
}

std::optional<AccountSuffix> accountSuffixIgnoringCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return accountSuffixFromRawValue(lower);
}

std::optional<AccountSuffix> accountSuffixFromAccount(std::string_view account) {
    if (account.empty()) return std::nullopt;
    // The last code point; when it only extends the character before it, the
    // last user-perceived character is more than one letter and cannot match.
    std::size_t start = account.size() - 1;
    while (start > 0 && isContinuationByte(static_cast<unsigned char>(account[start]))) --start;
    if (extendsPrevious(decodeLast(account, start))) return std::nullopt;
    return accountSuffixIgnoringCase(account.substr(start));
}

}  // namespace framework
