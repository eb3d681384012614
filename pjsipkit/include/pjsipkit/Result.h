#pragma once
// Value or error: what every asynchronous operation of the SIP layer delivers.

#include <pjsipkit/SIPError.h>

#include <optional>
#include <utility>
#include <variant>

namespace sip {

template <class T, class E = SIPError>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(storage_); }
    T& value() { return std::get<0>(storage_); }
    const E& error() const { return std::get<1>(storage_); }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}
    std::variant<T, E> storage_;
};

template <class E>
class Result<void, E> {
public:
    static Result success() { return Result(); }
    static Result failure(E error) {
        Result r;
        r.error_.emplace(std::move(error));
        return r;
    }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const { return *error_; }

private:
    Result() = default;
    std::optional<E> error_;
};

// A task's result: success without value, or failure with any error.
using TaskResult = Result<void, AnyError>;

}  // namespace sip
