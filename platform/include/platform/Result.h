#pragma once
// A value or an error: how every module reports failure without exceptions.
// The SIP layer (`sip::Result`), the chat kit (`dazererkit::KitResult`) and
// the REST client (`velisto::Result`) name this one type with their own error.
//
// - `ok()` (and `explicit operator bool`) tells which one it holds.
// - `value()`, `*` and `->` reach the value; `error()` reaches the error.
// - Built from a value or an error directly, or through `success(...)` and
//   `failure(...)` where both are one type or the reader should see which.
// - With no value (`void`, or `Unit` where a value must be named) a default
//   `Result` is a success.
// - Misuse (the value of a failure, the error of a success) is a programming
//   fault: it names the accessor on stderr and aborts. It never throws, so no
//   exception crosses a module's boundary.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    int code = 0;  // an errno value where one applies, else 0
    std::string message;
};

// The empty success value of operations that return nothing but must name a
// value (as a completion's argument does).
struct Unit {
    friend bool operator==(Unit, Unit) noexcept { return true; }
};

namespace detail {
[[noreturn]] inline void resultMisused(const char* accessor) noexcept {
    std::fprintf(stderr, "platform::Result: %s called on the wrong alternative\n", accessor);
    std::fflush(stderr);
    std::abort();
}
}  // namespace detail

template <class T, class E = Error>
class Result {
    static constexpr bool kNoValue = std::is_void_v<T> || std::is_same_v<T, Unit>;
    using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;
    static_assert(!std::is_same_v<Stored, E> || !kNoValue, "a result without value needs an error type of its own");

public:
    static Result success(Stored value) requires(!std::is_void_v<T>) {
        return Result(std::in_place_index<0>, std::move(value));
    }
    static Result success() requires kNoValue { return Result(std::in_place_index<0>, Stored{}); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    // Implicit by design, so that `return value;` and `return error;` read plainly.
    Result(Stored value) requires(!std::is_void_v<T> && !std::is_same_v<Stored, E>)  // NOLINT
        : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) requires(!std::is_same_v<Stored, E>)  // NOLINT
        : v_(std::in_place_index<1>, std::move(error)) {}
    Result() requires kNoValue : v_(std::in_place_index<0>, Stored{}) {}
    // A success when no error is given.
    explicit Result(std::optional<E> error) requires kNoValue
        : v_(error ? State(std::in_place_index<1>, std::move(*error)) : State(std::in_place_index<0>, Stored{})) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Only when ok().
    Stored& value() & requires(!std::is_void_v<T>) { return get<0>("value()"); }
    const Stored& value() const& requires(!std::is_void_v<T>) { return get<0>("value()"); }
    Stored&& value() && requires(!std::is_void_v<T>) { return std::move(get<0>("value()")); }
    Stored& operator*() & requires(!std::is_void_v<T>) { return get<0>("operator*"); }
    const Stored& operator*() const& requires(!std::is_void_v<T>) { return get<0>("operator*"); }
    Stored* operator->() requires(!std::is_void_v<T>) { return &get<0>("operator->"); }
    const Stored* operator->() const requires(!std::is_void_v<T>) { return &get<0>("operator->"); }

    // Only when !ok().
    E& error() & { return get<1>("error()"); }
    const E& error() const& { return get<1>("error()"); }
    E&& error() && { return std::move(get<1>("error()")); }

private:
    using State = std::variant<Stored, E>;

    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : v_(index, std::forward<V>(v)) {}

    template <std::size_t I>
    auto& get(const char* accessor) {
        if (v_.index() != I) detail::resultMisused(accessor);
        return *std::get_if<I>(&v_);
    }
    template <std::size_t I>
    const auto& get(const char* accessor) const {
        if (v_.index() != I) detail::resultMisused(accessor);
        return *std::get_if<I>(&v_);
    }

    State v_;
};

}  // namespace platform
