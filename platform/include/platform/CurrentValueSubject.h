#pragma once
// A subject that holds a current value: a new subscriber gets it at once (on
// the subscribing thread), then every later value. A handle: copies share
// the same subject. After send(Completion::finished) it ignores values and
// new subscribers only get the completion; value() keeps the last value.

#include <memory>

#include "platform/detail/SubjectHandle.h"

namespace platform {

template <class T>
class CurrentValueSubject : public detail::SubjectHandle<T> {
public:
    explicit CurrentValueSubject(T initial)
        : detail::SubjectHandle<T>(std::make_shared<detail::SubjectCore<T>>(std::move(initial))) {}

    T value() const { return this->core_->value(); }
};

}  // namespace platform
