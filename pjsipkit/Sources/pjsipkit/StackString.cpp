/*
 * Turns the engine's pointer-and-length strings into UTF-8 text that owns its bytes.
 * stringWithStackString() first rejects lengths and pointers it cannot use, keeps bytes that pass
 * the strict UTF-8 check, and otherwise decodes them as Windows-1252; if that fails too, the
 * result is empty. StackString::string() adds trace lines around the same conversion when extended
 * logging is on.
 */
#include <pjsipkit/StackString.h>

#include <pjsipkit/SIPLogger.h>
#include <pjsipkit/SIPSettings.h>

#include "CoreLog.h"

#include <cstring>
#include <optional>

namespace sip {

namespace {

// Does not check for surrogates or values above U+10FFFF; its caller passes single bytes or table
// entries. U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the low
// six are 0x2C.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above
// U+10FFFF). Counts the UTF-16 code units of the text on the way.
bool validUtf8(const unsigned char* s, std::size_t n, std::size_t& utf16Units) {
    utf16Units = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            ++utf16Units;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            // Reached by stray continuation bytes (80 to BF), by C0 and C1, which could just start
            // overlong forms, and by F5 to FF.
            return false;
        }
        // n - i counts the lead byte too, so it must exceed extra: E2 with two bytes left needs
        // three and fails here, before the loop could read past the end.
        if (n - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, which is too small
        // for three bytes, and ED A0 80 gives the surrogate D800.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // Code points from 0x10000 up take a surrogate pair in UTF-16.
        utf16Units += cp >= 0x10000 ? 2 : 1;
        i += extra + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined ones.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// All or nothing: one undefined byte, such as 0x81, rejects the whole text.
std::optional<std::string> decodeCp1252(const unsigned char* s, std::size_t n) {
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        // Outside 0x80 to 0x9F the byte is its own code point: 0xE9 is U+00E9 and comes out as C3
        // A9.
        char32_t cp = c;
        if (c >= 0x80 && c <= 0x9F) {
            cp = kCp1252High[c - 0x80];
            if (cp == 0) return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool extendedLog() {
    return SIPSettings::shared().extendedStringLog();
}

}  // namespace

// Borrows the characters without copying, so the C string must outlive the result. The closing
// zero is not counted.
StackString StackString::fromCString(const char* cString) {
    if (!cString) return StackString{};
    return StackString{cString, static_cast<std::int64_t>(std::strlen(cString))};
}

std::string stringWithStackString(StackString stackString) {
    const std::int64_t slen = stackString.slen;
    if (slen == 0) {
        if (extendedLog()) logCore(7, [] { return "PJST-TRAMEX: Lenght of pjstring = 0 return empty String"; });
        return {};
    }
    // Must come before the bytes are touched: a negative length would turn into a huge size_t in
    // the cast below.
    if (slen < 0 || slen > kMaxStackStringLength) {
        // Dropping a whole text is worth a line even without the extra traces.
        logCore(2, [] { return "PJST-TRAMEX: Lenght of pjstring to large returning empty String."; });
        return {};
    }
    if (!stackString.ptr) {
        if (extendedLog()) logCore(7, [] { return "PJST-TRAMEX: Pointer for string NULL. returning empty String."; });
        return {};
    }

    const auto* bytes = reinterpret_cast<const unsigned char*>(stackString.ptr);
    const auto length = static_cast<std::size_t>(slen);
    std::string text;
    std::size_t utf16Units = 0;
    if (validUtf8(bytes, length, utf16Units)) {
        // Assigned by length, so zero bytes inside the text are kept.
        text.assign(stackString.ptr, length);
    } else {
        logCore(3, [] {
            return "TRAMEX UTF8 Encoding not Working with PJString. Will alloc NSString with Alteernative Encodeing";
        });
        if (std::optional<std::string> latin = decodeCp1252(bytes, length)) {
            logCore(2, [] { return "PJST: Did Use CP1252 Encoding for NSString Encoding TRAMEX"; });
            text = std::move(*latin);
            utf16Units = length;  // one code unit per byte
        } else {
            logCore(2, [] { return "Error in Generating String no encoding Working TRAMEX"; });
            utf16Units = 0;
        }
    }

    // A decoded text never has more UTF-16 units than its bytes, so it is
    // returned whole: exact when every byte was one character, else "full".
    if (extendedLog()) {
        // Two UTF-8 bytes for one accented letter give 1 unit against length 2, so the "full" line
        // is logged. An undecodable text has 0 units and lands there too.
        if (utf16Units == length) {
            logCore(7, [&] { return "PJST: NS Return exact String " + text; });
        } else {
            logCore(7, [&] { return "PJST: NS Return full String " + text; });
        }
    }
    return text;
}

std::string StackString::string() const {
    // Read once, so the opening and closing traces come as a pair even if the setting changes in
    // between.
    const bool traced = extendedLog();
    if (traced) {
        SIPLogger::shared().error([&] { return "TRAMEX Generating String From PJString with count " + std::to_string(slen); },
                                  "string");
    }
    std::string text = stringWithStackString(*this);
    if (traced) {
        SIPLogger::shared().error(
            [&] { return "TRAMEX did generate String From PJString with count " + std::to_string(slen); }, "string");
    }
    return text;
}

}  // namespace sip
