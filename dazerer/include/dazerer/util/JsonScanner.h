#pragma once
// A reader of JSON text straight into the caller's fields, without building
// a document: for texts read on every message, where the general reader's
// tree costs more than the work itself. It reads a strict subset of JSON and
// says false on anything else (numbers that are not plain integers or do not
// fit, "\u" escapes beyond ASCII, nesting past its depth); its callers then
// hand the text to the general reader, which decides.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/Utf8.h"

namespace duzi {

// Marks a member as seen; false when it was seen before (a reader that
// takes the first of repeated members and one that takes the last would not
// agree on which value counts).
inline bool firstTime(uint64_t& seen, int bit)
{
    const uint64_t mask = uint64_t{1} << bit;
    if ((seen & mask) != 0) {
        return false;
    }
    seen |= mask;
    return true;
}

namespace jsonscan {

// Bytes that a string copies as they are: printable ASCII other than the
// quote and the backslash.
struct PlainBytes {
    bool byte[256];
    constexpr PlainBytes() : byte()
    {
        for (int c = 0x20; c < 0x80; ++c) {
            byte[c] = c != '"' && c != '\\';
        }
    }
};
inline constexpr PlainBytes kPlain;

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace jsonscan

class JsonScanner {
public:
    // Values nest at most maxDepth deep below the one being read.
    JsonScanner(std::string_view text, int maxDepth)
        : p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth)
    {
    }

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    bool take(char c)
    {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        return p_ == end_;
    }

    char peek()
    {
        skipSpace();
        return p_ < end_ ? *p_ : '\0';
    }

    // A JSON string, unescaped into out.
    bool string(std::string& out)
    {
        out.clear();
        if (!take('"')) {
            return false;
        }
        // Most strings (all base64 keys) hold nothing to unescape: find the
        // closing quote, check the span in one pass, take it whole.
        if (const void* quote = std::memchr(p_, '"', static_cast<size_t>(end_ - p_))) {
            const char* close = static_cast<const char*>(quote);
            // memchr found the first quote, so only the other bytes that
            // need care can be in the span; a branch-free pass vectorises.
            unsigned char special = 0;
            for (const char* q = p_; q < close; ++q) {
                const auto c = static_cast<unsigned char>(*q);
                special |= static_cast<unsigned char>((c < 0x20) | (c > 0x7F) | (c == '\\'));
            }
            if (special == 0) {
                out.assign(p_, static_cast<size_t>(close - p_));
                p_ = close + 1;
                return true;
            }
        }
        while (p_ < end_) {
            const char* run = p_;
            while (p_ < end_ && jsonscan::kPlain.byte[static_cast<unsigned char>(*p_)]) {
                ++p_;
            }
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) {
                return false;  // a raw control character is not JSON
            }
            if (c >= 0x80) {
                const size_t length =
                    platform::utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_), static_cast<size_t>(end_ - p_));
                if (length == 0) {
                    return false;
                }
                out.append(p_, length);
                p_ += length;
                continue;
            }
            // A backslash.
            if (end_ - p_ < 2) {
                return false;
            }
            const char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (end_ - p_ < 4) {
                    return false;
                }
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int v = jsonscan::hexValue(p_[i]);
                    if (v < 0) {
                        return false;
                    }
                    code = code * 16 + v;
                }
                if (code >= 0x80) {
                    return false;  // left to the general reader
                }
                out += static_cast<char>(code);
                p_ += 4;
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // A plain JSON integer (no fraction, no exponent) as sign and magnitude.
    bool integer(bool& negative, uint64_t& magnitude)
    {
        skipSpace();
        negative = p_ < end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || *p_ < '0' || *p_ > '9') {
            return false;
        }
        if (*p_ == '0' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9') {
            return false;  // leading zero
        }
        magnitude = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                return false;
            }
            magnitude = magnitude * 10 + digit;
            ++p_;
        }
        return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }

    bool int32(int32_t& value)
    {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) {
            return false;
        }
        if (negative ? magnitude > 2147483648ULL : magnitude > 2147483647ULL) {
            return false;
        }
        value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
        return true;
    }

    bool int64(int64_t& value)
    {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!integer(negative, magnitude)) {
            return false;
        }
        constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (negative ? magnitude > kMax + 1 : magnitude > kMax) {
            return false;
        }
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    bool uint64(uint64_t& value)
    {
        bool negative = false;
        return integer(negative, value) && !negative;
    }

    bool literal(const char* word)
    {
        skipSpace();
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) {
            return false;
        }
        p_ += n;
        return true;
    }

    bool boolean(bool& value)
    {
        if (peek() == 't') {
            value = true;
            return literal("true");
        }
        value = false;
        return literal("false");
    }

    // Any value the scanner understands, read and dropped.
    bool skipValue(int depth)
    {
        if (depth > maxDepth_) {
            return false;
        }
        switch (peek()) {
        case '"': return string(scratch_);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case '{': {
            ++p_;
            if (take('}')) {
                return true;
            }
            do {
                if (!string(scratch_) || !take(':') || !skipValue(depth + 1)) {
                    return false;
                }
            } while (take(','));
            return take('}');
        }
        case '[': {
            ++p_;
            if (take(']')) {
                return true;
            }
            do {
                if (!skipValue(depth + 1)) {
                    return false;
                }
            } while (take(','));
            return take(']');
        }
        default: {
            bool negative = false;
            uint64_t magnitude = 0;
            return integer(negative, magnitude);
        }
        }
    }

    // Reads the members of an object, calling onMember(name) with the
    // scanner placed at each value; the callback reads the value or skips it.
    template <typename OnMember>
    bool object(OnMember&& onMember)
    {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        std::string name;
        do {
            if (!string(name) || !take(':') || !onMember(std::string_view(name))) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

private:
    const char* p_;
    const char* end_;
    int maxDepth_;
    std::string scratch_;
};

} // namespace duzi
