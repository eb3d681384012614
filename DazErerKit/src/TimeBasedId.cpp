#include "DazErerKit/JsonDate.h"

#include "dazerer/Uuid.h"

#include <algorithm>
#include <cstdint>

namespace dazererkit {

Date dateFromTimeBased(const unsigned char b[16])
{
    const uint64_t timeLow = (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3];
    const uint64_t timeMid = (uint64_t{b[4]} << 8) | b[5];
    const uint64_t timeHigh = (uint64_t{b[6] & 0x0Fu} << 8) | b[7];
    const uint64_t intervals = (timeHigh << 48) | (timeMid << 32) | timeLow;
    // 100-ns intervals from 1582-10-15 to 1970-01-01; unsigned arithmetic as
    // the identifiers' reading defines it.
    const uint64_t seconds = (intervals - 122192928000000000ULL) / 10000000ULL;
    // The field reaches past what the clock's time points hold (the year
    // 2262 in nanoseconds): a random identifier, or one a partner chose,
    // would overflow wherever its date meets the clock. Such a date stays
    // the latest the clock can hold, later than any plausible one.
    const auto latest = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::duration::max());
    const uint64_t kept = std::min<uint64_t>(seconds, static_cast<uint64_t>(latest.count()));
    return Date{std::chrono::seconds{static_cast<int64_t>(kept)}};
}

std::optional<Date> dateFromTimeBasedText(const std::string& uuidText)
{
    duzi::uuid_t bytes;
    if (duzi::uuid_parse(uuidText.c_str(), bytes) != 0 || uuidText.size() != 36) {
        return std::nullopt;
    }
    return dateFromTimeBased(bytes);
}

} // namespace dazererkit
