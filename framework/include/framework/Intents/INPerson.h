#pragma once
// A person as the assistant's intents carry it: a handle (the number or
// address), a display name and the identifiers that tie it to a contact.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/Contacts/PersonNameComponents.h"

namespace framework {

enum class INPersonHandleType { unknown = 0, emailAddress = 1, phoneNumber = 2 };

// The labels a handle may carry.
namespace INPersonHandleLabel {
inline constexpr const char* home = "home";
inline constexpr const char* work = "work";
inline constexpr const char* iPhone = "iPhone";
inline constexpr const char* mobile = "mobile";
inline constexpr const char* main = "main";
inline constexpr const char* homeFax = "homeFax";
inline constexpr const char* workFax = "workFax";
inline constexpr const char* pager = "pager";
inline constexpr const char* other = "other";
}  // namespace INPersonHandleLabel

struct INPersonHandle {
    std::optional<std::string> value;
    INPersonHandleType type = INPersonHandleType::unknown;
    std::optional<std::string> label;
    bool operator==(const INPersonHandle&) const = default;
};

struct INPerson {
    std::optional<INPersonHandle> personHandle;
    std::string displayName;
    std::optional<PersonNameComponents> nameComponents;
    std::optional<std::vector<std::uint8_t>> image;  // picture bytes
    std::optional<std::string> contactIdentifier;
    std::optional<std::string> customIdentifier;
    bool operator==(const INPerson&) const = default;
};

}  // namespace framework
