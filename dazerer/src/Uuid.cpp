#include "dazerer/Uuid.h"

#include "dazerer/GoodRandom.h"
#include "dazerer/util/Hex.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace duzi {
namespace {

// 100-ns intervals from 15 October 1582 to 1 January 1970.
constexpr uint64_t kGregorianOffset = 0x01B21DD213814000ULL;

std::atomic<uint64_t> lastNanos{0};

uint16_t load16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t load32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void unparse(const uuid_t uu, char* text, const char* digits)
{
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text[pos++] = '-';
        }
        text[pos++] = digits[uu[i] >> 4];
        text[pos++] = digits[uu[i] & 0x0F];
    }
    text[pos] = '\0';
}

} // namespace

void uuid_clear(uuid_t uu)
{
    std::memset(uu, 0, 16);
}

int uuid_compare(const uuid_t a, const uuid_t b)
{
    return std::memcmp(a, b, 16);
}

void uuid_copy(uuid_t dst, const uuid_t src)
{
    std::memcpy(dst, src, 16);
}

bool uuid_is_null(const uuid_t uu)
{
    for (int i = 0; i < 16; ++i) {
        if (uu[i] != 0) {
            return false;
        }
    }
    return true;
}

void uuid_generate_random(uuid_t out)
{
    GoodRandom::getRandomData(out, 16);
    out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x40);
    out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);
}

void uuid_generate(uuid_t out)
{
    uuid_generate_random(out);
}

void uuid_generate_time(uuid_t out)
{
    fill_uuid_array(0, out);
}

void uuid_generate_time_with_offset(int64_t offset, uuid_t out)
{
    fill_uuid_array(offset, out);
}

void read_node(uint8_t* node)
{
    GoodRandom::getRandomData(node, 6);
    node[0] |= 0x01;  // multicast bit: not a hardware address
}

uint64_t read_time(int64_t offset)
{
    struct timeval now {};
    gettimeofday(&now, nullptr);
    uint64_t t = static_cast<uint64_t>(now.tv_sec) * 10000000ULL + static_cast<uint64_t>(now.tv_usec) * 10ULL +
                 static_cast<uint64_t>(offset * 10) + kGregorianOffset;
    uint64_t last = lastNanos.load();
    uint64_t next;
    do {
        next = t > last ? t : last + 1;
    } while (!lastNanos.compare_exchange_weak(last, next));
    return next;
}

void fill_uuid_array(int64_t offset, uuid_t out)
{
    read_node(out + 10);
    GoodRandom::getRandomData(out + 8, 2);
    const uint64_t t = read_time(offset);
    const auto low = static_cast<uint32_t>(t);
    const auto mid = static_cast<uint16_t>(t >> 32);
    const auto high = static_cast<uint16_t>(t >> 48);
    out[0] = static_cast<unsigned char>(low >> 24);
    out[1] = static_cast<unsigned char>(low >> 16);
    out[2] = static_cast<unsigned char>(low >> 8);
    out[3] = static_cast<unsigned char>(low);
    out[4] = static_cast<unsigned char>(mid >> 8);
    out[5] = static_cast<unsigned char>(mid);
    out[6] = static_cast<unsigned char>(high >> 8);
    out[7] = static_cast<unsigned char>(high);
    out[6] = static_cast<unsigned char>((out[6] & 0x0F) | 0x10);
    out[8] = static_cast<unsigned char>((out[8] & 0x3F) | 0x80);
}

int uuid_parse(const char* text, uuid_t out)
{
    if (text == nullptr) {
        return -1;
    }
    uuid_t parsed;
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (text[pos++] != '-') {
                return -1;
            }
        }
        if (text[pos] == '\0') {
            return -1;
        }
        int high = char2int(text[pos]);
        int low = char2int(text[pos + 1]);
        if (high < 0 || low < 0) {
            return -1;
        }
        parsed[i] = static_cast<unsigned char>(high * 16 + low);
        pos += 2;
    }
    if (text[pos] != '\0') {
        return -1;
    }
    std::memcpy(out, parsed, 16);
    return 0;
}

void uuid_unparse_lower(const uuid_t uu, char* text)
{
    unparse(uu, text, "0123456789abcdef");
}

void uuid_unparse_upper(const uuid_t uu, char* text)
{
    unparse(uu, text, "0123456789ABCDEF");
}

void uuid_unparse(const uuid_t uu, char* text)
{
    uuid_unparse_upper(uu, text);
}

void uuid_unpack(const uuid_t uu, uuid_fields* fields)
{
    fields->time_low = load32(uu);
    fields->time_mid = load16(uu + 4);
    fields->time_hi_and_version = load16(uu + 6);
    fields->clock_seq = load16(uu + 8);
    std::memcpy(fields->node, uu + 10, 6);
}

int uuid_type(const uuid_t uu)
{
    return load16(uu + 6) >> 12;
}

int uuid_variant(const uuid_t uu)
{
    const int top = uu[8] >> 5;
    if ((top & 0x4) == 0) return 0;
    if ((top & 0x6) == 0x4) return 1;
    if ((top & 0x7) == 0x6) return 2;
    return 3;
}

time_t uuid_time(const uuid_t uu, struct timeval* tv)
{
    uuid_fields f{};
    uuid_unpack(uu, &f);
    uint64_t t = (uint64_t{f.time_hi_and_version & 0x0FFFu} << 48) | (uint64_t{f.time_mid} << 32) | f.time_low;
    t -= kGregorianOffset;
    const auto seconds = static_cast<time_t>(t / 10000000ULL);
    if (tv != nullptr) {
        tv->tv_sec = seconds;
        tv->tv_usec = static_cast<suseconds_t>((t % 10000000ULL) / 10);
    }
    return seconds;
}

} // namespace duzi
