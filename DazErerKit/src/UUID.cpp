/*
 * Creates, parses and prints 16-byte identifiers, using the C-style uuid functions for generation
 * and parsing.
 */
#include "DazErerKit/UUID.h"

#include <cstring>

#include "dazerer/Uuid.h"

namespace dazererkit {

namespace {

UUID generated(void (*generate)(duzi::uuid_t))
{
    duzi::uuid_t raw;
    generate(raw);
    UUID::Bytes bytes;
    std::memcpy(bytes.data(), raw, bytes.size());
    return UUID(bytes);
}

}  // namespace

UUID UUID::timeBased() { return generated(duzi::uuid_generate_time); }

UUID UUID::random() { return generated(duzi::uuid_generate_random); }

std::optional<UUID> UUID::parse(std::string_view text)
{
    // The length check admits only the hyphenated form. The copy below is needed because a
    // string_view need not end in a zero byte, which uuid_parse relies on.
    if (text.size() != 36) return std::nullopt;
    const std::string copy(text);
    duzi::uuid_t raw;
    if (duzi::uuid_parse(copy.c_str(), raw) != 0) return std::nullopt;
    Bytes bytes;
    std::memcpy(bytes.data(), raw, bytes.size());
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHexDigits[bytes_[i] >> 4];
        out += kHexDigits[bytes_[i] & 0x0F];
    }
    return out;
}

Date UUID::dateFromTimeBased() const
{
    return dazererkit::dateFromTimeBased(bytes_.data());
}

}  // namespace dazererkit
