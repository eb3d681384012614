/*
 * Converts bytes to padded Base64 text and back through one 64-character alphabet and a reverse
 * table built from it. base64encode and base64decode do the work and return 0 for success or 1 for
 * failure. b64Encode and b64Decode wrap them and return a length instead, so their 0 stands for
 * empty input as well as for failure. Output never goes past the capacity given, but a failed call
 * may already have written part of it.
 */
#include "dazerer/util/Base64.h"

namespace duzi {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for bytes outside it.
struct DecodeTable {
    signed char value[256];
    constexpr DecodeTable() : value()
    {
        for (auto& v : value) {
            v = -1;
        }
        for (int i = 0; i < 64; ++i) {
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        }
    }
};
// Being constexpr, the table is filled at compile time and needs no set-up at run time.
constexpr DecodeTable kDecode;

int decodeChar(unsigned char c)
{
    return kDecode.value[c];
}

} // namespace

// The capacity must cover the closing NUL too: three bytes of data need five chars of out.
int base64encode(const uint8_t* data, size_t length, char* out, size_t outCapacity)
{
    size_t pos = 0;
    auto put = [&](char c) {
        if (pos >= outCapacity) {
            return false;
        }
        out[pos++] = c;
        return true;
    };
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        if (!put(kAlphabet[(v >> 18) & 63]) || !put(kAlphabet[(v >> 12) & 63]) ||
            !put(kAlphabet[(v >> 6) & 63]) || !put(kAlphabet[v & 63])) {
            return 1;
        }
    }
    const size_t rest = length - i;
    // A single left-over byte fills two characters, the second padded with zero bits: 0x4D gives
    // the values 19 and 16, so "TQ", and the padding below makes it "TQ==".
    if (rest == 1) {
        uint32_t v = uint32_t{data[i]} << 16;
        if (!put(kAlphabet[(v >> 18) & 63]) || !put(kAlphabet[(v >> 12) & 63])) {
            return 1;
        }
    } else if (rest == 2) {
        uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        if (!put(kAlphabet[(v >> 18) & 63]) || !put(kAlphabet[(v >> 12) & 63]) || !put(kAlphabet[(v >> 6) & 63])) {
            return 1;
        }
    }
    // Whole groups wrote four characters each, so pos % 4 depends on the tail alone: one left-over
    // byte adds two '=', two add one.
    while (pos % 4 != 0) {
        if (!put('=')) {
            return 1;
        }
    }
    return put('\0') ? 0 : 1;
}

size_t b64Encode(const uint8_t* data, size_t length, char* out, size_t outCapacity)
{
    if (length == 0) {
        if (out != nullptr && outCapacity > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    if (base64encode(data, length, out, outCapacity) != 0) {
        return 0;
    }
    // The length without the NUL, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8.
    return (length + 2) / 3 * 4;
}

// outLength is the capacity of out on entry and the number of bytes written on success; a failure
// leaves it unchanged.
int base64decode(const char* text, size_t textLength, uint8_t* out, size_t* outLength)
{
    if (outLength == nullptr) {
        return 1;
    }
    const size_t capacity = *outLength;
    size_t written = 0;
    uint32_t accumulator = 0;
    int count = 0;
    size_t i = 0;
    // Whole groups of four alphabet characters go straight through; a group
    // with a newline, padding or anything else takes the byte-wise path.
    for (; i + 4 <= textLength; i += 4) {
        const int a = decodeChar(static_cast<unsigned char>(text[i]));
        const int b = decodeChar(static_cast<unsigned char>(text[i + 1]));
        const int c = decodeChar(static_cast<unsigned char>(text[i + 2]));
        const int d = decodeChar(static_cast<unsigned char>(text[i + 3]));
        // A -1 from any of the four sets the sign bit of the OR, so one test covers them all. i
        // has not moved yet, so the loop below reads this group again from its first character.
        if ((a | b | c | d) < 0) {
            break;
        }
        if (written + 3 > capacity) {
            return 1;
        }
        const uint32_t v = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                           (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
        out[written++] = static_cast<uint8_t>(v >> 16);
        out[written++] = static_cast<uint8_t>(v >> 8);
        out[written++] = static_cast<uint8_t>(v);
    }
    for (; i < textLength; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            continue;
        }
        // Padding ends the data; whatever follows it is not looked at.
        if (c == '=') {
            break;
        }
        int v = decodeChar(c);
        if (v < 0) {
            return 1;
        }
        accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            if (written + 3 > capacity) {
                return 1;
            }
            out[written++] = static_cast<uint8_t>(accumulator >> 16);
            out[written++] = static_cast<uint8_t>(accumulator >> 8);
            out[written++] = static_cast<uint8_t>(accumulator);
            accumulator = 0;
            count = 0;
        }
    }
    // Three characters carry 18 bits, two bytes and 2 spare bits, hence the shifts by 10 and 2.
    // Two carry 12 bits, one byte and 4 spare: "TQ" gives 1232, and 1232 >> 4 is 0x4D.
    if (count == 3) {
        if (written + 2 > capacity) {
            return 1;
        }
        out[written++] = static_cast<uint8_t>(accumulator >> 10);
        out[written++] = static_cast<uint8_t>(accumulator >> 2);
    } else if (count == 2) {
        if (written + 1 > capacity) {
            return 1;
        }
        out[written++] = static_cast<uint8_t>(accumulator >> 4);
    }
    *outLength = written;
    return 0;
}

size_t b64Decode(const char* text, size_t textLength, uint8_t* out, size_t outCapacity)
{
    if (text == nullptr || textLength == 0) {
        return 0;
    }
    size_t length = outCapacity;
    if (base64decode(text, textLength, out, &length) != 0) {
        return 0;
    }
    return length;
}

} // namespace duzi
