#pragma once
// Small helpers shared by the whole library: splitting and trimming, wiping
// secrets, big-endian packing, UTC time texts, percent-encoding, the UUID
// test, the health-status record and the text forms of keys.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace duzi {

class DhPublicKey;

// memset through a volatile function pointer: the compiler may not remove
// the call, so secrets really are overwritten.
extern void* (*const volatile memset_volatile)(void*, int, size_t);

// Base64 of the key's 33-byte encoded form: 44 characters.
std::string encodePubKeyString(const DhPublicKey& key);

// Base64 of data. workBuffer (2 * length bytes, at least 1) holds the text
// when it fits; the result is the full text in every case, empty only for an
// empty input.
std::string encodeBinToString(const uint8_t* data, size_t length, char* workBuffer);

class Utilities {
public:
    // Splits at a one-character delimiter; empty list for empty data or a
    // delimiter that is empty or longer than one character. Empty fields at
    // the end are dropped, but never the first field.
    static std::unique_ptr<std::vector<std::string>> splitString(const std::string& data, const std::string& delimiter);

    // White space as the C locale's isspace.
    static std::string& ltrim(std::string& s);
    static std::string& rtrim(std::string& s);
    static std::string& trim(std::string& s);

    // Overwrites the string's bytes with zeros, then empties it.
    static void wipeString(std::string& toWipe);
    // Overwrites length bytes with zeros through a call the compiler keeps.
    static void wipeMemory(void* data, size_t length);

    static int64_t currentTimeMillis();

    // Upper-case text of a new time-based (version 1) UUID.
    static std::string generateUuidTime();

    // Big-endian (most significant byte first).
    static uint16_t load16(const uint8_t* in);
    static uint32_t load32(const uint8_t* in);
    static uint64_t load64(const uint8_t* in);
    static void store16(uint16_t value, uint8_t* out);
    static void store32(uint32_t value, uint8_t* out);
    static void store64(uint64_t value, uint8_t* out);

    // UTC, ISO 8601: 2024-03-05T07:08:09Z.
    static std::string getIsoTimeUtc(long secondsSinceEpoch);
    static std::string getIsoTimeUtc();
    // UTC with milliseconds: 2024-03-05T07:08:09.045Z.
    static std::string getIsoTimeUtcMs(int64_t millisSinceEpoch);

    // Title, then per 16 bytes a line "oooo xx xx ..."; stays below 2000
    // characters. Null when data is null.
    static std::unique_ptr<std::string> hexdump(const char* title, const uint8_t* data, size_t length);

    // Distance of a and b capped at limit: positive when a > b, else negative
    // or 0. limit must not exceed 2^63 - 1.
    static int64_t getDifference(uint64_t a, uint64_t b, uint64_t limit);

    // Percent-encodes every byte that is not an ASCII letter or digit.
    static std::string uriEncode(const std::string& s);
    // Decodes "%" followed by two hex digits; everything else is copied.
    static std::string uriDecode(const std::string& s);

    // Cuts text at postfix when it ends with postfix or with postfix plus one
    // more character; otherwise a copy of text.
    static std::unique_ptr<std::string> removePostFix(const std::string& text, const std::string& postfix);

    // True when the text splits at "-" into exactly five fields.
    static bool isUuid(const std::string& text);

    // Sets result["st_health"] to {"code", "error", "reason", "sub_code", "type"}.
    static void createHealthStatus(int code, int subCode, const std::string& reason, const std::string& error,
                                   const std::string& type, nlohmann::json& result);
};

} // namespace duzi
