#pragma once
// Polls a condition that another thread makes true, for tests on the real
// engine whose effects arrive asynchronously.

#include <chrono>
#include <thread>

namespace sipcoretest {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

}  // namespace sipcoretest
