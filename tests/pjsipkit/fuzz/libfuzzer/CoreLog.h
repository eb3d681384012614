#pragma once
// The layer's log for the fuzz target: clang 14 cannot build the layer's
// logger (std::source_location), so the lines are only made, never kept.

#include <cstdint>

namespace sip {

template <class Producer>
void logCore(std::int32_t, Producer&& produce) {
    (void)produce();
}

}  // namespace sip
