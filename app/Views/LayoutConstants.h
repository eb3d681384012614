#pragma once
// The layout metrics the list cells (contacts, speed dial) share, in points,
// by name: a fresh table on every call.

#include <map>
#include <string>

namespace app {

struct LayoutConstants {
    static std::map<std::string, double> values();
};

}  // namespace app
