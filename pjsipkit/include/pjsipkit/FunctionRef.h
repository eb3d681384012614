#pragma once
// A non-owning reference to a callable. It costs no allocation, which is why
// log messages travel as one: the callable and what it captures live in the
// caller's frame, and the reference must not outlive the call it was made for.

#include <functional>
#include <type_traits>
#include <utility>

namespace sip {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): used like a lambda parameter
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_(&invoke<std::remove_reference_t<F>>) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    template <class F>
    static R invoke(void* object, Args... args) {
        if constexpr (std::is_void_v<R>) {
            std::invoke(*static_cast<F*>(object), std::forward<Args>(args)...);
        } else {
            return std::invoke(*static_cast<F*>(object), std::forward<Args>(args)...);
        }
    }

    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace sip
