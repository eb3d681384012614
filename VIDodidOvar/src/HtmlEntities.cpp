/*
 * Replaces HTML character references in a text with their UTF-8 bytes. decodingHTML cuts out each
 * stretch from an ampersand to the next semicolon and hands it to decodeCandidate, which reads it
 * as a number or looks it up in a table of names. Whatever cannot be decoded is copied unchanged,
 * so the function has no failure result. The name table is built on first use and only read
 * afterwards.
 */
#include "VIDodidOvar/HtmlEntities.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vidodidovar {
namespace {

// Stores a block of names with only its first code point; the rest follow from their position in
// the list.
struct NamedRun {
    char32_t first;
    std::initializer_list<const char*> names;  // consecutive code points
};

using EntityTable = std::unordered_map<std::string_view, char32_t>;

EntityTable buildTable() {
    // HTML 4.01 (Latin-1, symbols, special) plus "apos"; runs of
    // consecutive code points are listed once.
    static const NamedRun kRuns[] = {
        {0x22, {"quot"}}, {0x26, {"amp", "apos"}}, {0x3C, {"lt"}}, {0x3E, {"gt"}},
        {0xA0, {"nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf",
                "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para",
                "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave",
                "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc",
                "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc",
                "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN",
                "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave",
                "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve",
                "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml",
                "yacute", "thorn", "yuml"}},
        {0x152, {"OElig", "oelig"}}, {0x160, {"Scaron", "scaron"}}, {0x178, {"Yuml"}}, {0x192, {"fnof"}},
        {0x2C6, {"circ"}}, {0x2DC, {"tilde"}},
        {0x391, {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota", "Kappa", "Lambda",
                 "Mu", "Nu", "Xi", "Omicron", "Pi", "Rho"}},
        {0x3A3, {"Sigma", "Tau", "Upsilon", "Phi", "Chi", "Psi", "Omega"}},
        {0x3B1, {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda",
                 "mu", "nu", "xi", "omicron", "pi", "rho", "sigmaf", "sigma", "tau", "upsilon", "phi", "chi", "psi",
                 "omega"}},
        {0x3D1, {"thetasym", "upsih"}}, {0x3D6, {"piv"}},
        {0x2002, {"ensp", "emsp"}}, {0x2009, {"thinsp"}}, {0x200C, {"zwnj", "zwj", "lrm", "rlm"}},
        {0x2013, {"ndash", "mdash"}}, {0x2018, {"lsquo", "rsquo", "sbquo"}}, {0x201C, {"ldquo", "rdquo", "bdquo"}},
        {0x2020, {"dagger", "Dagger", "bull"}}, {0x2026, {"hellip"}}, {0x2030, {"permil"}},
        {0x2032, {"prime", "Prime"}}, {0x2039, {"lsaquo", "rsaquo"}}, {0x203E, {"oline"}}, {0x2044, {"frasl"}},
        {0x20AC, {"euro"}}, {0x2111, {"image"}}, {0x2118, {"weierp"}}, {0x211C, {"real"}}, {0x2122, {"trade"}},
        {0x2135, {"alefsym"}}, {0x2190, {"larr", "uarr", "rarr", "darr", "harr"}}, {0x21B5, {"crarr"}},
        {0x21D0, {"lArr", "uArr", "rArr", "dArr", "hArr"}},
        {0x2200, {"forall"}}, {0x2202, {"part", "exist"}}, {0x2205, {"empty"}}, {0x2207, {"nabla", "isin", "notin"}},
        {0x220B, {"ni"}}, {0x220F, {"prod"}}, {0x2211, {"sum", "minus"}}, {0x2217, {"lowast"}}, {0x221A, {"radic"}},
        {0x221D, {"prop", "infin"}}, {0x2220, {"ang"}}, {0x2227, {"and", "or", "cap", "cup", "int"}},
        {0x2234, {"there4"}}, {0x223C, {"sim"}}, {0x2245, {"cong"}}, {0x2248, {"asymp"}}, {0x2260, {"ne", "equiv"}},
        {0x2264, {"le", "ge"}}, {0x2282, {"sub", "sup", "nsub"}}, {0x2286, {"sube", "supe"}}, {0x2295, {"oplus"}},
        {0x2297, {"otimes"}}, {0x22A5, {"perp"}}, {0x22C5, {"sdot"}}, {0x2308, {"lceil", "rceil", "lfloor", "rfloor"}},
        {0x2329, {"lang", "rang"}}, {0x25CA, {"loz"}}, {0x2660, {"spades"}}, {0x2663, {"clubs"}},
        {0x2665, {"hearts", "diams"}},
    };
    // The keys are views of string literals, which live as long as the program, so the table needs
    // no copies of the names.
    EntityTable table;
    for (const NamedRun& run : kRuns) {
        char32_t cp = run.first;
        // Counts upward through the run: from 0x3A3, "Sigma" gets U+03A3 and "Tau" U+03A4. A name
        // added or removed in the middle would therefore shift all later names of that run. Where
        // the code points have a gap, as between "Rho" at 0x3A1 and "Sigma" at 0x3A3, a new run
        // has to start.
        for (const char* name : run.names) table.emplace(name, cp++);
    }
    return table;
}

const EntityTable& entityTable() {
    // A local static is initialized once, even if several threads make the first call together.
    static const EntityTable table = buildTable();
    return table;
}

// Spelled out so that the result does not depend on the C locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digitIn(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // A digit too large for the base is rejected like any other character: 'a' is 10 in base 16
    // but gives -1 in base 10.
    return v < base ? v : -1;
}

// Reads an unsigned number the way the C library's conversion would, except
// that a minus before a non-zero value counts as out of range.
std::optional<std::uint64_t> readNumber(std::string_view s, int base) {
    // Leading blanks and one sign are accepted, so "&# 65;" still decodes to "A".
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // A "0x" prefix is skipped only if a hex digit follows it. In "0xg" the zero is read as the
    // number and the "x" ends it.
    if (base == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        i + 2 < s.size() && digitIn(s[i + 2], 16) >= 0) {
        i += 2;
    }
    std::uint64_t value = 0;
    for (; i < s.size(); ++i) {
        int d = digitIn(s[i], base);
        // The first character that is no digit ends the number without an error, so "65abc" reads
        // as 65, and text without digits reads as 0.
        if (d < 0) break;
        // Tests before multiplying, since unsigned arithmetic would wrap silently. In base 10 with
        // d = 5 the limit is 1844674407370955161, and that value just reaches UINT64_MAX.
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

// The lead byte tells the length and each later byte carries six bits: U+00E9 becomes C3 A9, and
// U+20AC becomes E2 82 AC. The caller must already have excluded surrogates and values above
// 0x10FFFF, because nothing is checked here.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point a whole candidate ("&...;") stands for, if any.
std::optional<char32_t> decodeCandidate(std::string_view candidate) {
    // Relies on the caller passing both the ampersand and the semicolon, so the size is at least
    // 2. For "&;" the inner part is empty and is not found in the table.
    std::string_view inner = candidate.substr(1, candidate.size() - 2);
    if (!inner.empty() && inner[0] == '#') {
        const bool hex = inner.size() >= 2 && (inner[1] == 'x' || inner[1] == 'X');
        auto value = readNumber(inner.substr(hex ? 2 : 1), hex ? 16 : 10);
        // Zero would put a NUL into names that reach C interfaces and the UI.
        if (!value || *value == 0 || *value > 0x10FFFF) return std::nullopt;
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form of their own.
        if (*value >= 0xD800 && *value <= 0xDFFF) return std::nullopt;
        return static_cast<char32_t>(*value);
    }
    const EntityTable& table = entityTable();
    // The lookup is case-sensitive, as it must be: "Eacute" and "eacute" are different letters.
    auto it = table.find(inner);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::string decodingHTML(std::string_view text) {
    std::string out;
    // The input's size is enough, because every reference is longer than the bytes it decodes to;
    // "&ni;" takes four and gives three.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, amp - pos));
        std::size_t semi = text.find(';', amp);
        // With no semicolon left, no later ampersand can complete a reference either, so the rest
        // is copied in one go.
        if (semi == std::string_view::npos) {
            out.append(text.substr(amp));
            return out;
        }
        std::string_view candidate = text.substr(amp, semi - amp + 1);
        if (auto cp = decodeCandidate(candidate)) {
            appendUtf8(out, *cp);
        } else {
            out.append(candidate);
        }
        // Continues after the semicolon and never rescans output, so each text is decoded by one
        // level only: "&amp;lt;" becomes "&lt;" and not "<".
        pos = semi + 1;
    }
}

}  // namespace vidodidovar
