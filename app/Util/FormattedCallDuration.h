#pragma once
// The short duration text of call bubbles and voicemail entries: "0" is a
// cancelled call, under a minute counts seconds, from a minute on counts
// minutes rounded to the nearest (half a minute rounds down). Texts come
// from the "Localizable" table. Any thread may call it.

#include <string>

namespace app {

// `seconds` is a call's duration. Values outside the 64-bit integer range
// (and NaN, which counts as no time) are clamped before counting, so a
// damaged cache file cannot make the count overflow.
std::string formattedCallDuration(double seconds);

}  // namespace app
