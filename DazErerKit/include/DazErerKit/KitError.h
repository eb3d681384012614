#pragma once
// The chat module's one error type and its value-or-error result. Nothing in
// the module throws across its boundary; failures come back as a KitError.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace dazererkit {

struct KitError {
    std::string domain;
    int64_t code = 0;
    std::string description;
};

// Error domains of the module.
inline constexpr const char* kJsonInitableDomain = "JSONInitable";    // code 1: top level not an object
inline constexpr const char* kJsonReaderDomain = "JSONReader";        // code 1: text is not JSON (or too big/deep)
inline constexpr const char* kAttachmentErrorDomain = "org.calvoria.chat.Attachments";

// A value or an error; E is the module's error unless a caller names its own.
template <class T, class E = KitError>
class KitResult {
public:
    KitResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
    KitResult(E error) : v_(std::in_place_index<1>, std::move(error)) {} // NOLINT

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    // Only when ok().
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    // Only when !ok().
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

} // namespace dazererkit
