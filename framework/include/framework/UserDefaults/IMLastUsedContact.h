#pragma once
// A chat partner the user wrote with recently (the stored part of it).

#include <string>

namespace framework {

struct IMLastUsedContact {
    std::string displayName;
    std::string imHandle;  // the entry's identity
    std::string initials;

    const std::string& id() const { return imHandle; }
    bool operator==(const IMLastUsedContact&) const = default;
};

}  // namespace framework
