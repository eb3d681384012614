#pragma once
// The library's own UUID functions (RFC 4122 byte order). They live in the
// namespace so they never clash with libuuid's symbols of the same names.
// Time-based UUIDs use a random node with the multicast bit set, never a
// hardware address; text forms are 36 characters, upper case by default.

#include <cstdint>
#include <ctime>

#include <sys/time.h>

namespace duzi {

using uuid_t = unsigned char[16];

struct uuid_fields {
    uint32_t time_low;
    uint16_t time_mid;
    uint16_t time_hi_and_version;
    uint16_t clock_seq;
    uint8_t node[6];
};

void uuid_clear(uuid_t uu);
int uuid_compare(const uuid_t a, const uuid_t b);
void uuid_copy(uuid_t dst, const uuid_t src);
bool uuid_is_null(const uuid_t uu);

// Version 4 from the library's random generator.
void uuid_generate_random(uuid_t out);
void uuid_generate(uuid_t out);

// Version 1 of the current time; strictly increasing within the process.
void uuid_generate_time(uuid_t out);
// The same for the current time plus offset microseconds.
void uuid_generate_time_with_offset(int64_t offset, uuid_t out);

// 0 on success, -1 unless text is exactly the 36-character 8-4-4-4-12 form.
int uuid_parse(const char* text, uuid_t out);
// Write 36 characters and a terminating NUL (37 bytes).
void uuid_unparse_lower(const uuid_t uu, char* text);
void uuid_unparse_upper(const uuid_t uu, char* text);
void uuid_unparse(const uuid_t uu, char* text);

void uuid_unpack(const uuid_t uu, uuid_fields* fields);
int uuid_type(const uuid_t uu);
int uuid_variant(const uuid_t uu);
// Seconds since 1970 of a version-1 UUID; tv (if not null) gets seconds and
// microseconds.
time_t uuid_time(const uuid_t uu, struct timeval* tv);

// Helpers of the time-based kind.
void fill_uuid_array(int64_t offset, uuid_t out);
void read_node(uint8_t* node);
// 100-ns intervals since 15 October 1582 for now + offset microseconds; never
// the same value twice in one process.
uint64_t read_time(int64_t offset);

} // namespace duzi
