#pragma once
// The user's choice of application icon.

#include <string>

namespace framework {

struct PreferedIcon {
    std::string iconName;
    bool didAsk = false;

    bool operator==(const PreferedIcon&) const = default;
};

}  // namespace framework
