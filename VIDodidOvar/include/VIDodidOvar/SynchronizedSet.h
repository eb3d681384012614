#pragma once
// A set shared between threads; each access is one turn of its own serial
// queue. insert() waits until the element is in. There is no removal.

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <utility>

#include "platform/DispatchQueue.h"

namespace vidodidovar {

template <class T, class Hash = std::hash<T>>
class SynchronizedSet {
public:
    using Set = std::unordered_set<T, Hash>;

    SynchronizedSet() = default;
    explicit SynchronizedSet(Set initial) : set_(std::move(initial)) {}
    SynchronizedSet(const SynchronizedSet&) = delete;
    SynchronizedSet& operator=(const SynchronizedSet&) = delete;

    std::size_t count() const {
        return queue_.sync([this] { return set_.size(); });
    }
    bool contains(const T& element) const {
        return queue_.syncBarrier([&] { return set_.count(element) > 0; });
    }
    // An element already present is not replaced.
    void insert(T element) {
        queue_.syncBarrier([&] { set_.insert(std::move(element)); });
    }

private:
    Set set_;
    platform::DispatchQueue queue_{"SynchronizedSetAccess", platform::DispatchQueue::Kind::serial};
};

}  // namespace vidodidovar
