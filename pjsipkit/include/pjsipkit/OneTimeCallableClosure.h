#pragma once
// Invokes a stored closure at most once, under the object's own lock. A
// concurrent second caller waits until the first invocation has returned and
// then finds nothing to invoke; so does a call made from inside the closure.

#include <platform/OnceCallable.h>

#include <functional>
#include <utility>

namespace sip {

template <class T>
class OneTimeCallableClosure {
public:
    explicit OneTimeCallableClosure(std::function<void(T)> completion) : once_(std::move(completion)) {}
    OneTimeCallableClosure(const OneTimeCallableClosure&) = delete;
    OneTimeCallableClosure& operator=(const OneTimeCallableClosure&) = delete;

    // Returns true when this call invoked the closure.
    bool call(T value) { return once_.call(std::move(value)); }
    bool isSpent() const { return once_.isSpent(); }

private:
    platform::OnceCallable<T> once_;
};

}  // namespace sip
