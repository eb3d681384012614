/*
 * Converts the feature mode to its name and from its number on the wire.
 */
#include "framework/ServerSettings/IMFeatureMode.h"

namespace framework {

const char* toString(IMFeatureMode mode) noexcept {
    switch (mode) {
        case IMFeatureMode::off: return "off";
        case IMFeatureMode::on: return "on";
        case IMFeatureMode::onAutoStart: return "onAutoStart";
    }
    return "off";
}

std::optional<IMFeatureMode> imFeatureModeFromWireValue(int value) noexcept {
    switch (value) {
        case 0: return IMFeatureMode::off;
        case 1: return IMFeatureMode::on;
        case 2: return IMFeatureMode::onAutoStart;
        // An unknown number gives nullopt, so the caller can tell it from 0, which is off.
        default: return std::nullopt;
    }
}

}  // namespace framework
