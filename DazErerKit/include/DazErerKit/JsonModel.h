#pragma once
// One shape for every JSON model of the chat module. A model is a plain
// struct whose fields are described once, in a ModelTable specialisation
// (key and member, in the order every operation visits them); reading,
// writing and the text forms derive from that table. The rule a field follows
// comes from its member type:
//   std::optional<PresenceTypeModel>  an integer 0 to 8 sets it, another
//       integer clears it, anything else keeps it
//   std::optional<text | int64 | bool | list of texts>  "<-": key missing keeps
//       the field, a value of the field's type sets it, anything else clears it
//   std::optional<std::vector<Model>>  set from an array of objects only; any
//       other value keeps the field; always written (empty array when absent)
//   std::shared_ptr<Model>  replaced by a new model from an object, never
//       filled; anything else keeps it; written as a nested object
//   std::optional<Date>  always replaced: the parsed text, else absent
//   plain (required) text, int64, PresenceTypeModel  a value of the type sets
//       it, anything else gives the default of a new model; always written
// Integers: a JSON integer, or a float with no fraction in range (2.0 reads
// 2, 2.5 does not). Booleans: true/false, or the numbers 0 and 1.
// Nothing here fails, throws or logs; text and data failures come back as
// KitError.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "DazErerKit/JsonDate.h"
#include "DazErerKit/JsonText.h"
#include "DazErerKit/KitError.h"

namespace dazererkit {

enum class PresenceTypeModel : int64_t {
    available = 0, chat = 1, away = 2, dnd = 3, xa = 4, unavailable = 5, probe = 6, error = 7, invalid = 8,
};

template <class M, class T>
struct ModelField {
    std::string_view key;
    T M::*member;
};
template <class M, class T>
constexpr ModelField<M, T> modelField(std::string_view key, T M::*member)
{
    return {key, member};
}

template <class M>
struct ModelTable;  // per model: static constexpr auto fields = std::make_tuple(modelField(...), ...)

template <class M>
concept JsonModel = requires { ModelTable<M>::fields; };

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using Value = T; };
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };
template <class T> struct IsShared : std::false_type {};
template <class T> struct IsModelList : std::false_type {};
template <class T> struct IsShared<std::shared_ptr<T>> : std::true_type { using Element = T; };

template <class E>
    requires JsonModel<E>
struct IsModelList<std::vector<E>> : std::true_type {};

// A value of type T from a JSON value, or none when it is not accepted.
template <class T>
std::optional<T> accept(const nlohmann::json& v)
{
    if constexpr (std::is_same_v<T, std::string>) {
        if (v.is_string()) return v.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number_integer() && (v == 0 || v == 1)) return v.get<int64_t>() == 1;
        if (v.is_number_float() && (v.get<double>() == 0.0 || v.get<double>() == 1.0)) return v.get<double>() == 1.0;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(v.get<uint64_t>());
        } else if (v.is_number_integer()) {
            return v.get<int64_t>();
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return static_cast<int64_t>(d);
            }
        }
    } else if constexpr (std::is_same_v<T, PresenceTypeModel>) {
        if (const auto raw = accept<int64_t>(v); raw && *raw >= 0 && *raw <= 8) return static_cast<PresenceTypeModel>(*raw);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!v.is_array()) return std::nullopt;
        std::vector<std::string> texts;
        for (const auto& e : v) {
            if (!e.is_string()) return std::nullopt;
            texts.push_back(e.get<std::string>());
        }
        return texts;
    }
    return std::nullopt;
}

template <class T>
nlohmann::json emit(const T& value)
{
    if constexpr (std::is_same_v<T, PresenceTypeModel>) {
        return static_cast<int64_t>(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        return formatInternetDate(value);
    } else {
        return value;
    }
}

} // namespace detail

template <JsonModel M> void fillWith(M& model, const JsonDict& dict);
template <JsonModel M> JsonDict jsonDictionary(const M& model);

// The assignment rule "<-": value null = key missing.
template <class T>
void assign(std::optional<T>& target, const nlohmann::json* value)
{
    if (value == nullptr) return;
    if constexpr (std::is_same_v<T, PresenceTypeModel>) {
        // An optional presence type: only an integer changes it (0 to 8 sets
        // that case, any other integer clears it).
        const auto raw = detail::accept<int64_t>(*value);
        if (!raw) return;
        target = *raw >= 0 && *raw <= 8 ? std::optional<T>(static_cast<PresenceTypeModel>(*raw)) : std::nullopt;
    } else {
        target = detail::accept<T>(*value);
    }
}

// The assignment rule "<-" for an enumeration with integer raw values: an
// integer sets the case with that raw value (none when no case has it); a
// missing key or a value of another type keeps the target.
template <class E>
void assignEnum(std::optional<E>& target, const nlohmann::json* value)
{
    if (value == nullptr || !detail::accept<int64_t>(*value)) return;
    target = detail::accept<E>(*value);
}

// init(jsonDict:): a new model, then fillWith.
template <JsonModel M>
M modelFromDict(const JsonDict& dict)
{
    M model{};
    fillWith(model, dict);
    return model;
}

template <JsonModel M>
void fillWith(M& model, const JsonDict& dict)
{
    const M defaults{};
    std::apply([&](const auto&... field) {
        (
            [&](const auto& f) {
                using T = std::remove_cvref_t<decltype(model.*(f.member))>;
                auto& target = model.*(f.member);
                const auto it = dict.is_object() ? dict.find(f.key) : dict.end();
                const nlohmann::json* value = it != dict.end() ? &*it : nullptr;
                if constexpr (std::is_same_v<T, std::optional<Date>>) {
                    target = value != nullptr && value->is_string()
                        ? parseInternetDate(value->template get_ref<const std::string&>())
                        : std::nullopt;
                } else if constexpr (detail::IsShared<T>::value) {
                    if (value != nullptr && value->is_object()) {
                        target = std::make_shared<typename detail::IsShared<T>::Element>(
                            modelFromDict<typename detail::IsShared<T>::Element>(*value));
                    }
                } else if constexpr (detail::IsOptional<T>::value) {
                    using V = typename detail::IsOptional<T>::Value;
                    if constexpr (detail::IsModelList<V>::value) {
                        using E = typename detail::IsVector<V>::Element;
                        if (value == nullptr || !value->is_array()) return;
                        for (const auto& e : *value) {
                            if (!e.is_object()) return;
                        }
                        V list;
                        for (const auto& e : *value) list.push_back(modelFromDict<E>(e));
                        target = std::move(list);
                    } else {
                        assign(target, value);
                    }
                } else {
                    const auto accepted = value != nullptr ? detail::accept<T>(*value) : std::nullopt;
                    target = accepted ? *accepted : defaults.*(f.member);
                }
            }(field),
            ...);
    }, ModelTable<M>::fields);
}

template <JsonModel M>
JsonDict jsonDictionary(const M& model)
{
    JsonDict dict = JsonDict::object();
    std::apply([&](const auto&... field) {
        (
            [&](const auto& f) {
                using T = std::remove_cvref_t<decltype(model.*(f.member))>;
                const auto& value = model.*(f.member);
                const std::string key(f.key);
                if constexpr (detail::IsShared<T>::value) {
                    if (value) dict[key] = jsonDictionary(*value);
                } else if constexpr (detail::IsOptional<T>::value) {
                    using V = typename detail::IsOptional<T>::Value;
                    if constexpr (detail::IsModelList<V>::value) {
                        nlohmann::json list = nlohmann::json::array();
                        if (value) {
                            for (const auto& e : *value) list.push_back(jsonDictionary(e));
                        }
                        dict[key] = std::move(list);
                    } else if (value) {
                        dict[key] = detail::emit(*value);
                    }
                } else {
                    dict[key] = detail::emit(value);
                }
            }(field),
            ...);
    }, ModelTable<M>::fields);
    return dict;
}

// init(jsonString:) and init(data:): the reader's error, or the format error
// when the top level is not an object.
template <JsonModel M>
KitResult<M> modelFromJsonString(std::string_view text)
{
    auto dict = parseJsonObject(text);
    if (!dict) return dict.error();
    return modelFromDict<M>(dict.value());
}
template <JsonModel M>
KitResult<M> modelFromJsonData(const std::vector<uint8_t>& data)
{
    return modelFromJsonString<M>(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// jsonString(): compact.
template <JsonModel M>
std::string jsonString(const M& model)
{
    return jsonDictionary(model).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// jsonData(): the compact text as UTF-8 bytes.
template <JsonModel M>
std::vector<uint8_t> jsonData(const M& model)
{
    const std::string text = jsonString(model);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace dazererkit
