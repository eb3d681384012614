#pragma once
// Ordering of optional dates for sorting recent calls: an absent date is
// lower than everything, also than another absent date; a present date is
// never lower than an absent one; present dates compare as dates.

#include <chrono>
#include <optional>

namespace app {

using OptionalDate = std::optional<std::chrono::system_clock::time_point>;

bool optionalDateLess(const OptionalDate& a, const OptionalDate& b);
inline bool optionalDateLessOrEqual(const OptionalDate& a, const OptionalDate& b) { return !optionalDateLess(b, a); }
inline bool optionalDateGreaterOrEqual(const OptionalDate& a, const OptionalDate& b) { return !optionalDateLess(a, b); }
inline bool optionalDateGreater(const OptionalDate& a, const OptionalDate& b) { return optionalDateLess(b, a); }

}  // namespace app
