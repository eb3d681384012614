#pragma once
// The two-way choice `of2` and the success-or-failure `Result` in which every
// completion of the REST client delivers its outcome.

#include <platform/Result.h>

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
using platform::Unit;

// The runtime's one result type with the client's own error.
template <class S, class F>
using Result = platform::Result<S, F>;

}  // namespace velisto
