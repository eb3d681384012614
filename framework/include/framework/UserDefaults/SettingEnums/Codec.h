#pragma once
// The audio codec preferred for calls; stored as its integer raw value.
// `no` (-1) means no codec chosen; 0 is no valid raw value.

#include <optional>
#include <string>
#include <string_view>

namespace framework {

enum class Codec { no = -1, gsm = 1, g711a = 2, g711u = 3, g722 = 4, opus = 5 };

constexpr int rawValue(Codec value) { return static_cast<int>(value); }

constexpr std::optional<Codec> codecFromRawValue(long long raw) {
    switch (raw) {
        case -1: return Codec::no;
        case 1: return Codec::gsm;
        case 2: return Codec::g711a;
        case 3: return Codec::g711u;
        case 4: return Codec::g722;
        case 5: return Codec::opus;
        default: return std::nullopt;
    }
}

// A codec name as the server lists it: "alaw", "gsm", "ulaw", "g722",
// "opus" in any letter case; anything else gives none (never `no`).
std::optional<Codec> codecFromNetServiceString(std::string_view name);

// Localisation key of the display text; none for opus, whose text is fixed.
std::optional<std::string_view> localizationKey(Codec value);
// The display text: "Opus" for opus in every language, otherwise the
// built-in text until the localisation tables exist.
std::string qvString(Codec value);

}  // namespace framework
