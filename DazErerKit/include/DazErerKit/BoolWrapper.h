#pragma once
// A shared flag and a shared 32-bit value, safe to read and write from any
// thread; the limited receive keeps its done flag in a BoolWrapper so that
// its time-out can outlive the call.

#include <atomic>
#include <cstdint>

namespace dazererkit {

struct BoolWrapper {
    std::atomic<bool> value{false};
};

struct Int32Wrapper {
    std::atomic<int32_t> value{0};
};

}  // namespace dazererkit
