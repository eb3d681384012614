#pragma once
// Texts into and out of the SIP engine, which speaks C strings.
//
// Out of the engine the conversion is defensive: it never fails, reads UTF-8
// and falls back to Windows-1252 for bytes that are not UTF-8, and keeps the
// whole text up to a generous cap (kMaxStackStringLength bytes). Into the
// engine a PJStringHandle owns a NUL-terminated UTF-8 copy that stays valid as
// long as the handle lives: keep the handle while the engine may read it.

#include <cstdint>
#include <string>
#include <string_view>

namespace sip {

// Longest engine text converted, in bytes. Names, numbers and asserted
// identities are far shorter; anything longer is refused as corrupt.
inline constexpr std::int64_t kMaxStackStringLength = 64 * 1024;

// A text of the engine: a pointer to bytes and a signed byte count; no NUL needed.
struct StackString {
    const char* ptr = nullptr;
    std::int64_t slen = 0;

    // A NUL-terminated engine string (null gives the empty string).
    static StackString fromCString(const char* cString);

    // The text, with the extra trace lines when SIPSettings::extendedStringLog is on.
    std::string string() const;
};

// The conversion itself: empty for length 0, a negative or too long length,
// or a null pointer; otherwise UTF-8, else Windows-1252, else empty (logged).
std::string stringWithStackString(StackString stackString);

// Text of a NUL-terminated engine string; null reads as empty.
inline std::string textFromEngine(const char* cString) {
    return StackString::fromCString(cString).string();
}

// Owns a NUL-terminated UTF-8 copy of a text for the engine. Neither copied
// nor moved, so the pointer it hands out never changes while it lives.
class PJStringHandle {
public:
    explicit PJStringHandle(std::string string) : string_(std::move(string)) {}
    PJStringHandle(const PJStringHandle&) = delete;
    PJStringHandle& operator=(const PJStringHandle&) = delete;

    const std::string& string() const { return string_; }
    const char* cString() const { return string_.c_str(); }
    // UTF-8 byte count, without the NUL.
    std::int64_t length() const { return static_cast<std::int64_t>(string_.size()); }
    StackString stackString() const { return StackString{string_.c_str(), length()}; }

private:
    const std::string string_;
};

}  // namespace sip
