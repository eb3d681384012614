/*
 * Turns codec names into Codec values and Codec values into text. Names are matched without regard
 * to case, while the other direction gives a localization key or a fixed label. A name that
 * matches nothing gives nullopt, so the caller chooses the fallback.
 */
#include "framework/UserDefaults/SettingEnums/Codec.h"

#include <algorithm>
#include <cctype>

namespace framework {

std::optional<Codec> codecFromNetServiceString(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // For example, "ALAW" is lowered to "alaw" and gives g711a, while "g711" matches no name here.
    if (lower == "alaw") return Codec::g711a;
    if (lower == "gsm") return Codec::gsm;
    if (lower == "ulaw") return Codec::g711u;
    if (lower == "g722") return Codec::g722;
    if (lower == "opus") return Codec::opus;
    return std::nullopt;
}

std::optional<std::string_view> localizationKey(Codec value) {
    switch (value) {
        case Codec::no: return "codec_None";
        case Codec::gsm: return "codecGSM";
        case Codec::g711a: return "codec_G711a";
        case Codec::g711u: return "codec_G711u";
        case Codec::g722: return "codec_G722";
        // Opus has no key, so a caller needs another text for it.
        case Codec::opus: return std::nullopt;
    }
    return std::nullopt;
}

std::string qvString(Codec value) {
    switch (value) {
        case Codec::no: return "None";
        case Codec::gsm: return "GSM";
        case Codec::g711a: return "G.711 a-law";
        case Codec::g711u: return "G.711 u-law";
        case Codec::g722: return "G.722";
        case Codec::opus: return "Opus";
    }
    return {};
}

}  // namespace framework
