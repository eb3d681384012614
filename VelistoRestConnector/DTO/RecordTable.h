#pragma once
// How a record is described for coding (internal to the module).
//
// Each record is described once, by a RecordTable specialisation that lists
// its fields in declared order: VELISTO_FIELD(member) pairs a member with the
// JSON key of the same name. Encoding, decoding, the key list and the key-set
// descriptions all derive from that table, and presence follows the member's
// type (std::optional = optional member). RecordCodec.h holds the coder;
// this header stays light so that code which only walks the tables does not
// compile the coder again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "EnumTables.h"
#include "VelistoRestConnector/dto/CodingResult.h"
#include "VelistoRestConnector/dto/RecordCoding.h"

namespace velisto::detail {

// Decoding reads into a map-backed value, so member lookup stays cheap even
// for a hostile body with many members; encoding writes an insertion-ordered
// value, so members come out in declared order.
using InJson = nlohmann::json;
using OutJson = nlohmann::ordered_json;

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
    return {key, member};
}

// The JSON key is the member's own name, the rule for every record. A member
// whose JSON name is a C++ keyword is listed as field("signed", &Record::x).
#define VELISTO_FIELD(member) ::velisto::detail::field(#member, &Record::member)

template <class R>
struct RecordTable;  // per record: `name` and `fields` (a tuple of Field)

template <class T>
concept CodedRecord = requires {
    RecordTable<T>::name;
    RecordTable<T>::fields;
};

template <class T>
struct Optionality {
    static constexpr bool optional = false;
    using Value = T;
};
template <class T>
struct Optionality<std::optional<T>> {
    static constexpr bool optional = true;
    using Value = T;
};

template <class T>
struct ListOf {
    static constexpr bool list = false;
};
template <class T>
struct ListOf<std::vector<T>> {
    static constexpr bool list = true;
    using Element = T;
};

template <CodedRecord R>
inline constexpr std::size_t fieldCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordTable<R>::fields)>>;

template <CodedRecord R, class Visit>
constexpr void forEachField(Visit&& visit) {
    std::apply([&](const auto&... f) { (visit(f), ...); }, RecordTable<R>::fields);
}

// Kind names as errors and key-set descriptions show them: String, Int,
// Bool, an enumeration or record name, [Element] for a list, a trailing ?
// for an optional member.
template <class T>
std::string typeName() {
    if constexpr (Optionality<T>::optional) {
        return typeName<typename Optionality<T>::Value>() + "?";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "String";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return "Int";
    } else if constexpr (std::is_same_v<T, bool>) {
        return "Bool";
    } else if constexpr (CodedEnum<T>) {
        return std::string(EnumInfo<T>::name);
    } else if constexpr (ListOf<T>::list) {
        return "[" + typeName<typename ListOf<T>::Element>() + "]";
    } else {
        return std::string(RecordTable<T>::name);
    }
}

// "key:Kind key:Kind? ..." in declared order: the contract with the server
// in one line.
template <CodedRecord R>
std::string describeFields() {
    std::string text;
    forEachField<R>([&](const auto& f) {
        using M = std::remove_cvref_t<decltype(std::declval<R&>().*(f.member))>;
        if (!text.empty()) text += ' ';
        text += std::string(f.key) + ":" + typeName<M>();
    });
    return text;
}

// Decoding from an already parsed body (compiled into the module for every
// record, like the public functions); the fuzz driver parses once and tries
// every record on the same value.
template <CodedRecord R>
CodingResult<R> decodeParsed(const InJson& json);
template <CodedRecord R>
CodingResult<std::vector<R>> decodeParsedList(const InJson& json, SkippedEntries* skipped = nullptr);

}  // namespace velisto::detail
