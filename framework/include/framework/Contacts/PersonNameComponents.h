#pragma once
// The parts of a person's name, and the default formatter of the desktop:
// given and family name joined by a space (those present), empty when both
// are empty or absent.

#include <optional>
#include <string>

namespace framework {

struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;

    bool operator==(const PersonNameComponents&) const = default;

    std::string formatted() const;
};

}  // namespace framework
