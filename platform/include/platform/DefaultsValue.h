#pragma once
// One value of a DefaultsSuite: data (bytes), text, integer, real number,
// truth value, or an array or dictionary of such values.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class DefaultsValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;
    using Storage = std::variant<Data, std::string, std::int64_t, double, bool, Array, Dictionary>;

    DefaultsValue() : v_(std::string()) {}
    DefaultsValue(Data v) : v_(std::move(v)) {}              // NOLINT: implicit by design
    DefaultsValue(std::string v) : v_(std::move(v)) {}       // NOLINT
    DefaultsValue(const char* v) : v_(std::string(v)) {}     // NOLINT
    DefaultsValue(std::int64_t v) : v_(v) {}                 // NOLINT
    DefaultsValue(int v) : v_(static_cast<std::int64_t>(v)) {}  // NOLINT
    DefaultsValue(double v) : v_(v) {}                       // NOLINT
    DefaultsValue(bool v) : v_(v) {}                         // NOLINT
    DefaultsValue(Array v) : v_(std::move(v)) {}             // NOLINT
    DefaultsValue(Dictionary v) : v_(std::move(v)) {}        // NOLINT

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    // The value as T, or nullptr when it holds another kind.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v_);
    }
    const Storage& storage() const { return v_; }

    bool operator==(const DefaultsValue& other) const { return v_ == other.v_; }

private:
    Storage v_;
};

}  // namespace platform
