#pragma once
// Errors of the strict JSON readers of stored and library records (the
// decoder's errors): a key that is missing, null where a value is needed, of
// another type, or a value out of its range. The description names the key,
// never the value, so it may be logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "DazErerKit/KitError.h"

namespace dazererkit {

inline constexpr const char* kDecodingErrorDomain = "DecodingError";

enum class DecodingErrorCode : int64_t { keyNotFound = 1, valueNotFound = 2, typeMismatch = 3, dataCorrupted = 4 };

inline KitError decodingError(DecodingErrorCode code, std::string_view key)
{
    static constexpr const char* kNames[] = {"", "keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
    const auto index = static_cast<int64_t>(code);
    return KitError{kDecodingErrorDomain, index, std::string(kNames[index]) + " \"" + std::string(key) + "\""};
}

// A JSON value as T: text, integer (no float), boolean, number (double).
template <class T>
std::optional<T> jsonValueAs(const nlohmann::json& v)
{
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) return v.get<bool>();
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) return v.get<int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (v.is_number()) return v.get<double>();
    }
    return std::nullopt;
}

// A required member: missing, null or of another type fails.
template <class T>
KitResult<T> requiredMember(const nlohmann::json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end()) return decodingError(DecodingErrorCode::keyNotFound, key);
    if (it->is_null()) return decodingError(DecodingErrorCode::valueNotFound, key);
    auto value = jsonValueAs<T>(*it);
    if (!value) return decodingError(DecodingErrorCode::typeMismatch, key);
    return std::move(*value);
}

// An optional member: missing or null is none, another type fails.
template <class T>
KitResult<std::optional<T>> optionalMember(const nlohmann::json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<T>{};
    auto value = jsonValueAs<T>(*it);
    if (!value) return decodingError(DecodingErrorCode::typeMismatch, key);
    return std::optional<T>(std::move(*value));
}

// A lenient member: missing, null or of another type is none.
template <class T>
std::optional<T> lenientMember(const nlohmann::json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return jsonValueAs<T>(*it);
}

}  // namespace dazererkit
