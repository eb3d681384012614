#pragma once
// A subject that passes every sent value to its current subscribers and
// keeps none. A handle: copies share the same subject. After
// send(Completion::finished) it ignores values, and new subscribers only get
// the completion.

#include <cstddef>
#include <memory>

#include "platform/Publisher.h"
#include "platform/detail/SubjectCore.h"

namespace platform {

template <class T>
class PassthroughSubject {
public:
    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    void send(const T& value) const { core_->send(value); }
    void send(Completion) const { core_->finish(); }

    Cancellable subscribe(typename Publisher<T>::ValueHandler onValue,
                          typename Publisher<T>::CompletionHandler onFinished = {}) const {
        return publisher().subscribe(std::move(onValue), std::move(onFinished));
    }
    Cancellable sink(typename Publisher<T>::ValueHandler onValue,
                     typename Publisher<T>::CompletionHandler onFinished = {}) const {
        return subscribe(std::move(onValue), std::move(onFinished));
    }

    Publisher<T> publisher() const {
        auto core = core_;
        return Publisher<T>([core](typename Publisher<T>::ValueHandler v, typename Publisher<T>::CompletionHandler d) {
            return core->subscribe(std::move(v), std::move(d));
        });
    }
    operator Publisher<T>() const { return publisher(); }  // NOLINT: implicit by design

    bool isFinished() const { return core_->isFinished(); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

}  // namespace platform
