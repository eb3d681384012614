#pragma once
// A subject that passes every sent value to its current subscribers and
// keeps none. A handle: copies share the same subject. After
// send(Completion::finished) it ignores values, and new subscribers only get
// the completion.

#include <memory>

#include "platform/detail/SubjectHandle.h"

namespace platform {

template <class T>
class PassthroughSubject : public detail::SubjectHandle<T> {
public:
    PassthroughSubject() : detail::SubjectHandle<T>(std::make_shared<detail::SubjectCore<T>>()) {}
};

}  // namespace platform
