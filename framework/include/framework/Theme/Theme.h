#pragma once
// A theme as the framework's non-visual code sees it: the identifier by
// which it is chosen and stored, and its display name. Themes are shared,
// never copied.

#include <memory>
#include <string>

namespace framework {

struct Theme {
    std::string id;
    std::string name;
};

using ThemeRef = std::shared_ptr<const Theme>;

}  // namespace framework
