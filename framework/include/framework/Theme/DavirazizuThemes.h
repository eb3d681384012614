#pragma once
// The built-in themes: one per edition of the product family, the product's
// own theme first, and the theme of the edition this build is made for.
// Each is created once, on first use (thread-safe), and lives until the
// process ends; every accessor yields the same objects.

#include <vector>

#include "framework/Theme/Theme.h"

namespace framework {

struct DavirazizuThemes {
    DavirazizuThemes() = delete;

    // The product's own theme, VelistoTheme.
    static const ThemeRef& velisto();
    // Every built-in theme in its fixed order; ids are distinct.
    static const std::vector<ThemeRef>& all();
    // The build's edition's theme: the same object as its entry in all().
    static const ThemeRef& buildTimeDefault();
};

}  // namespace framework
