/*
 * Reads typed members from a JSON object and remembers only the first problem, so a caller can
 * read a whole record in a row and check failure() once at the end. After a problem the readers
 * still return a value, an empty or zero one, which must not be used before that check. The free
 * function at the top writes the list that phoneNumbers() reads back.
 */
#pragma once
// Reading the members of a cached record: required members must be present
// and of the right JSON kind; optional ones may be missing or null.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Contacts/PhoneNumber.h"
#include "platform/Result.h"

namespace framework::contacts {

// The records of phone numbers, in order.
inline nlohmann::ordered_json phoneNumbersJson(const std::vector<PhoneNumber::Ptr>& numbers) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // The pointers are followed unchecked, so the list must hold no null.
    for (const auto& number : numbers) list.push_back(number->toJson());
    return list;
}

class JsonFields {
public:
    // The JSON is kept by reference and must outlive this reader. `record` only serves to begin
    // the messages.
    JsonFields(const nlohmann::ordered_json& json, std::string record) : json_(json), record_(std::move(record)) {}

    bool isObject() const { return json_.is_object(); }
    // The first problem met, if any.
    const std::optional<platform::Error>& failure() const { return failure_; }

    std::string text(std::string_view key) { return required<std::string>(key, &nlohmann::ordered_json::is_string); }
    std::int64_t integer(std::string_view key) { return required<std::int64_t>(key, &nlohmann::ordered_json::is_number_integer); }
    bool flag(std::string_view key) { return required<bool>(key, &nlohmann::ordered_json::is_boolean); }
    std::optional<std::string> optionalText(std::string_view key) {
        const auto found = json_.find(key);
        // A missing member and a null one both mean absent and are no failure; any other kind but
        // a string is.
        if (found == json_.end() || found->is_null()) return std::nullopt;
        if (!found->is_string()) {
            fail(key, "is not a string");
            return std::nullopt;
        }
        return found->get<std::string>();
    }
    // The member itself; none (and a failure) when missing.
    const nlohmann::ordered_json* member(std::string_view key) {
        const auto found = json_.find(key);
        if (found == json_.end()) {
            fail(key, "is missing");
            return nullptr;
        }
        return &*found;
    }
    // A required array of phone-number records; one bad record fails all.
    std::vector<PhoneNumber::Ptr> phoneNumbers(std::string_view key) {
        std::vector<PhoneNumber::Ptr> numbers;
        const nlohmann::ordered_json* list = member(key);
        if (list == nullptr) return numbers;
        if (!list->is_array()) {
            fail(key, "is not an array");
            return numbers;
        }
        for (const auto& element : *list) {
            auto number = PhoneNumber::fromJson(element);
            if (!number) {
                // A failure noted earlier stays the reported one. The numbers read so far are
                // dropped, so no partial list gets out.
                if (!failure_) failure_ = number.error();
                return {};
            }
            numbers.push_back(std::move(number).value());
        }
        return numbers;
    }
    void fail(std::string_view key, std::string_view problem) {
        // Later problems are ignored. A message reads like: speed-dial key: "name" is missing or
        // of the wrong kind.
        if (!failure_) failure_ = platform::Error{0, record_ + ": \"" + std::string(key) + "\" " + std::string(problem)};
    }

private:
    template <class T>
    T required(std::string_view key, bool (nlohmann::ordered_json::*is)() const noexcept) {
        // On a value that is not an object, find() gives end(), so each required member then
        // counts as missing.
        const auto found = json_.find(key);
        if (found == json_.end() || !((*found).*is)()) {
            fail(key, "is missing or of the wrong kind");
            return T{};
        }
        if constexpr (std::is_same_v<T, std::int64_t>) {
            // The integer test also accepts unsigned values, and one above INT64_MAX, such as
            // 9223372036854775808, would turn negative when converted.
            if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) {
                fail(key, "is out of range");
                return T{};
            }
        }
        return found->get<T>();
    }

    const nlohmann::ordered_json& json_;
    std::string record_;
    std::optional<platform::Error> failure_;
};

}  // namespace framework::contacts
