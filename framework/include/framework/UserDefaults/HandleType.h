#pragma once
// Kind of handle reported to the system call interface; stored by raw value.

#include <array>
#include <optional>
#include <string_view>

namespace framework {

enum class HandleType { phoneNumber, generic };

inline constexpr std::array<HandleType, 2> kHandleTypeAllCases{HandleType::phoneNumber, HandleType::generic};

constexpr std::string_view rawValue(HandleType value) {
    return value == HandleType::phoneNumber ? std::string_view("phoneNumber") : std::string_view("generic");
}

constexpr std::optional<HandleType> handleTypeFromRawValue(std::string_view raw) {
    for (auto c : kHandleTypeAllCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

}  // namespace framework
