#pragma once
// A list that any thread may use, oldest element first; accesses are
// serialised through the instance's own lock, in the order they are made.
// Elements are handed out as copies or moved out.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vidodidovar {

template <class T>
class SynchronizedArray {
public:
    static constexpr const char* kAccessLabel = "SynchronizedArrayAccess";

    SynchronizedArray() = default;
    SynchronizedArray(const SynchronizedArray&) = delete;
    SynchronizedArray& operator=(const SynchronizedArray&) = delete;

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return array_.size();
    }
    void append(T element) {
        std::lock_guard lock(mutex_);
        array_.push_back(std::move(element));
    }
    // The first element, removed; none when empty.
    std::optional<T> removeFirst() {
        std::lock_guard lock(mutex_);
        if (array_.empty()) return std::nullopt;
        std::optional<T> first(std::move(array_.front()));
        array_.erase(array_.begin());
        return first;
    }
    // The first element that satisfies `predicate`, removed; none when none does.
    std::optional<T> removeFirst(const std::function<bool(const T&)>& predicate) {
        std::lock_guard lock(mutex_);
        for (auto it = array_.begin(); it != array_.end(); ++it) {
            if (predicate(*it)) {
                std::optional<T> found(std::move(*it));
                array_.erase(it);
                return found;
            }
        }
        return std::nullopt;
    }
    // Empties the list and answers what it held, to be released outside the lock.
    std::vector<T> removeAll() {
        std::vector<T> taken;
        std::lock_guard lock(mutex_);
        taken.swap(array_);
        return taken;
    }
    std::vector<T> allElements() const {
        std::lock_guard lock(mutex_);
        return array_;
    }

private:
    // Recursive: a predicate may read the list it is called from.
    mutable std::recursive_mutex mutex_;
    std::vector<T> array_;
};

}  // namespace vidodidovar
