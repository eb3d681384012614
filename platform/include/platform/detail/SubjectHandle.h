#pragma once
// What both subjects offer over their shared core: sending, subscribing and
// the publisher view. Copies share one core.

#include <cstddef>
#include <memory>

#include "platform/Publisher.h"
#include "platform/detail/SubjectCore.h"

namespace platform::detail {

template <class T>
class SubjectHandle {
public:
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

    // Hints for loops over many subjects: fetch the shared core ahead, then
    // (once it has arrived) its subscriber list.
    void prefetch() const { __builtin_prefetch(core_.get()); }
    void prefetchSubscribers() const { core_->prefetchSubscribers(); }

    bool isFinished() const { return core_->isFinished(); }
    std::size_t subscriberCount() const { return core_->subscriberCount(); }

protected:
    explicit SubjectHandle(std::shared_ptr<SubjectCore<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<SubjectCore<T>> core_;
};

}  // namespace platform::detail
