#include "dazerer/Utilities.h"

#include "dazerer/Constants.h"
#include "dazerer/DhPublicKey.h"
#include "dazerer/Uuid.h"
#include "dazerer/util/Base64.h"
#include "dazerer/util/Hex.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace duzi {

void* (*const volatile memset_volatile)(void*, int, size_t) = std::memset;

std::string encodePubKeyString(const DhPublicKey& key)
{
    const std::string encoded = key.serialize();
    char text[260];
    size_t length = b64Encode(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), text, sizeof(text));
    return std::string(text, length);
}

std::string encodeBinToString(const uint8_t* data, size_t length, char* workBuffer)
{
    if (data == nullptr || length == 0) {
        return {};
    }
    const size_t needed = (length + 2) / 3 * 4 + 1;
    if (workBuffer != nullptr && needed <= 2 * length) {
        size_t n = b64Encode(data, length, workBuffer, 2 * length);
        return std::string(workBuffer, n);
    }
    // Too small a work buffer (inputs of 1, 2 or 4 bytes): encode aside
    // rather than return nothing for real data.
    std::string text(needed, '\0');
    size_t n = b64Encode(data, length, text.data(), text.size());
    text.resize(n);
    return text;
}

std::unique_ptr<std::vector<std::string>> Utilities::splitString(const std::string& data, const std::string& delimiter)
{
    auto result = std::make_unique<std::vector<std::string>>();
    if (data.empty() || delimiter.empty() || delimiter.size() > 1) {
        return result;
    }
    std::string rest = data;
    while (true) {
        size_t pos = rest.find(delimiter);
        if (pos == std::string::npos) {
            if (!rest.empty()) {
                result->push_back(rest);
            }
            break;
        }
        result->push_back(rest.substr(0, pos));
        rest.erase(0, pos + delimiter.size());
    }
    while (result->size() > 1 && result->back().empty()) {
        result->pop_back();
    }
    return result;
}

std::string& Utilities::ltrim(std::string& s)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
    }
    s.erase(0, i);
    return s;
}

std::string& Utilities::rtrim(std::string& s)
{
    size_t n = s.size();
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])) != 0) {
        --n;
    }
    s.erase(n);
    return s;
}

std::string& Utilities::trim(std::string& s)
{
    return ltrim(rtrim(s));
}

void Utilities::wipeString(std::string& toWipe)
{
    // Wipe in place: growing the string first could move the secret to a new
    // buffer and free the old one unwiped.
    wipeMemory(toWipe.data(), toWipe.size());
    toWipe.clear();
}

void Utilities::wipeMemory(void* data, size_t length)
{
    if (data != nullptr && length > 0) {
        memset_volatile(data, 0, length);
    }
}

int64_t Utilities::currentTimeMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Utilities::generateUuidTime()
{
    uuid_t uuid;
    uuid_generate_time(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

uint16_t Utilities::load16(const uint8_t* in)
{
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

uint32_t Utilities::load32(const uint8_t* in)
{
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

uint64_t Utilities::load64(const uint8_t* in)
{
    return (uint64_t{load32(in)} << 32) | load32(in + 4);
}

void Utilities::store16(uint16_t value, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

void Utilities::store32(uint32_t value, uint8_t* out)
{
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

void Utilities::store64(uint64_t value, uint8_t* out)
{
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

namespace {
std::string formatUtc(time_t seconds, const char* format)
{
    struct tm parts {};
    if (gmtime_r(&seconds, &parts) == nullptr) {
        return {};
    }
    char buffer[64];
    size_t n = std::strftime(buffer, sizeof(buffer), format, &parts);
    return std::string(buffer, n);
}
} // namespace

std::string Utilities::getIsoTimeUtc(long secondsSinceEpoch)
{
    return formatUtc(static_cast<time_t>(secondsSinceEpoch), "%FT%TZ");
}

std::string Utilities::getIsoTimeUtc()
{
    return getIsoTimeUtc(static_cast<long>(std::time(nullptr)));
}

std::string Utilities::getIsoTimeUtcMs(int64_t millisSinceEpoch)
{
    int64_t seconds = millisSinceEpoch / 1000;
    int64_t millis = millisSinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::string whole = formatUtc(static_cast<time_t>(seconds), "%FT%T");
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "%s.%03dZ", whole.c_str(), static_cast<int>(millis));
    return buffer;
}

std::unique_ptr<std::string> Utilities::hexdump(const char* title, const uint8_t* data, size_t length)
{
    if (data == nullptr) {
        return nullptr;
    }
    auto text = std::make_unique<std::string>(title != nullptr ? title : "");
    char item[8];
    for (size_t i = 0; i < length; ++i) {
        if (text->size() > 1953) {
            break;
        }
        if (i % 16 == 0) {
            std::snprintf(item, sizeof(item), "\n%04x", static_cast<unsigned>(i & 0xFFFF));
            *text += item;
        }
        std::snprintf(item, sizeof(item), " %02x", data[i]);
        *text += item;
    }
    *text += '\n';
    return text;
}

int64_t Utilities::getDifference(uint64_t a, uint64_t b, uint64_t limit)
{
    constexpr uint64_t kMaxLimit = static_cast<uint64_t>(INT64_MAX);
    if (limit > kMaxLimit) {
        limit = kMaxLimit;
    }
    if (a > b) {
        uint64_t d = a - b;
        return static_cast<int64_t>(d > limit ? limit : d);
    }
    uint64_t d = b - a;
    return -static_cast<int64_t>(d > limit ? limit : d);
}

std::string Utilities::uriEncode(const std::string& s)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
    }
    return out;
}

std::string Utilities::uriDecode(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i + 2 < s.size()) {
        if (s[i] == '%') {
            int high = char2int(s[i + 1]);
            int low = char2int(s[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += s[i++];
    }
    out.append(s, i, std::string::npos);
    return out;
}

std::unique_ptr<std::string> Utilities::removePostFix(const std::string& text, const std::string& postfix)
{
    if (postfix.empty() || text.size() <= postfix.size()) {
        return std::make_unique<std::string>(text);
    }
    const size_t start = text.size() - postfix.size() - 1;
    const size_t pos = text.find(postfix, start);
    if (pos == std::string::npos) {
        return std::make_unique<std::string>(text);
    }
    return std::make_unique<std::string>(text.substr(0, pos));
}

bool Utilities::isUuid(const std::string& text)
{
    return splitString(text, "-")->size() == 5;
}

void Utilities::createHealthStatus(int code, int subCode, const std::string& reason, const std::string& error,
                                   const std::string& type, nlohmann::json& result)
{
    nlohmann::json health;
    health["code"] = code;
    health["sub_code"] = subCode;
    health["reason"] = reason;
    health["error"] = error;
    health["type"] = type;
    result[ST_HEALTH] = std::move(health);
}

} // namespace duzi
