#pragma once
// The application's colour catalogue: colours the program registers by name
// at start-up ("cellBackgroundColor", "StatusGreen", ...). Themes look a
// name up on every read and use their own fallback when it is missing.
// Thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "framework/Theme/Color.h"

namespace framework {

struct NamedColors {
    NamedColors() = delete;
    static void registerColor(std::string name, Color color);
    static void remove(std::string_view name);
    static void removeAll();
    static std::optional<Color> color(std::string_view name);
    // The named colour, else `fallback`.
    static Color color(std::string_view name, const Color& fallback);
};

}  // namespace framework
