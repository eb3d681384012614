#pragma once
// A coding outcome: either the value or the CodingError, never both.

#include <utility>
#include <variant>

#include "VelistoRestConnector/dto/CodingError.h"

namespace velisto {

template <class T>
class CodingResult {
public:
    CodingResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    CodingResult(CodingError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Preconditions: value() only when ok(), error() only when !ok().
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const CodingError& error() const& { return std::get<1>(m_state); }

private:
    std::variant<T, CodingError> m_state;
};

}  // namespace velisto
