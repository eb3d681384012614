#pragma once
// The program's "InfoPlist" texts: the reasons the permission cards give.

#include <string>
#include <string_view>

namespace app {

struct InfoPlistStrings {
    // The text of `key`; a key the table lacks gives an empty text.
    static std::string localized(std::string_view key);
};

}  // namespace app
