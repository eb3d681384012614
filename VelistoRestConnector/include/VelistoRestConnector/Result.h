#pragma once
// The two-way choice `of2` and the success-or-failure `Result` in which every
// completion of the REST client delivers its outcome.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velisto {

template <class A, class B>
class of2 {
    static_assert(!std::is_same_v<A, B>, "of2 needs two distinct types");

public:
    of2(A value) : m_value(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    of2(B value) : m_value(std::in_place_index<1>, std::move(value)) {}  // NOLINT

    std::optional<A> first() const {
        return m_value.index() == 0 ? std::optional<A>(std::get<0>(m_value)) : std::nullopt;
    }
    std::optional<B> second() const {
        return m_value.index() == 1 ? std::optional<B>(std::get<1>(m_value)) : std::nullopt;
    }
    bool isFirst() const noexcept { return m_value.index() == 0; }

    void on(const std::function<void(const A&)>& onFirst, const std::function<void(const B&)>& onSecond) const {
        if (m_value.index() == 0) {
            if (onFirst) onFirst(std::get<0>(m_value));
        } else if (onSecond) {
            onSecond(std::get<1>(m_value));
        }
    }

private:
    std::variant<A, B> m_value;
};

// The empty success value of operations that return nothing.
struct Unit {
    friend bool operator==(Unit, Unit) noexcept { return true; }
};

template <class S, class F>
class Result {
public:
    static Result success(S value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(F error) { return Result(std::in_place_index<1>, std::move(error)); }

    Result(S value) requires(!std::is_same_v<S, F>) : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Result(F error) requires(!std::is_same_v<S, F>) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    // An empty success, or a failure when an error is given.
    Result() requires std::is_same_v<S, Unit> : m_state(std::in_place_index<0>, Unit{}) {}
    explicit Result(std::optional<F> error) requires std::is_same_v<S, Unit>
        : m_state(error ? State(std::in_place_index<1>, std::move(*error)) : State(std::in_place_index<0>, Unit{})) {}

    bool ok() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    std::optional<S> result() const { return ok() ? std::optional<S>(std::get<0>(m_state)) : std::nullopt; }
    std::optional<F> error() const { return ok() ? std::nullopt : std::optional<F>(std::get<1>(m_state)); }

    // Preconditions: value() only when ok(), failure() only when !ok().
    const S& value() const& { return std::get<0>(m_state); }
    S&& value() && { return std::get<0>(std::move(m_state)); }
    const F& failure() const& { return std::get<1>(m_state); }

    void on(const std::function<void(const S&)>& onSuccess, const std::function<void(const F&)>& onError) const {
        if (ok()) {
            if (onSuccess) onSuccess(std::get<0>(m_state));
        } else if (onError) {
            onError(std::get<1>(m_state));
        }
    }

private:
    using State = std::variant<S, F>;
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& value) : m_state(index, std::forward<V>(value)) {}
    State m_state;
};

}  // namespace velisto
