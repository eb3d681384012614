#pragma once
// A set shared between threads; each access is one step under its own lock,
// and an element is in once insert() returns. There is no removal.

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>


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
        std::lock_guard lock(mutex_);
        return set_.size();
    }
    bool contains(const T& element) const {
        std::lock_guard lock(mutex_);
        return set_.count(element) > 0;
    }
    // An element already present is not replaced.
    void insert(T element) {
        std::lock_guard lock(mutex_);
        set_.insert(std::move(element));
    }

private:
    mutable std::mutex mutex_;
    Set set_;
};

}  // namespace vidodidovar
