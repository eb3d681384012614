#pragma once
// A publisher that leaves out the first value each subscription receives
// (for a current value subject: the value it holds when subscribed to).

#include <atomic>
#include <memory>

#include "platform/Publisher.h"

namespace app {

template <class T>
platform::Publisher<T> dropFirst(const platform::Publisher<T>& upstream) {
    using Up = platform::Publisher<T>;
    return Up([upstream](typename Up::ValueHandler value, typename Up::CompletionHandler done) {
        auto first = std::make_shared<std::atomic<bool>>(true);
        return upstream.subscribe(
            [first, value = std::move(value)](const T& x) {
                if (first->exchange(false)) return;
                value(x);
            },
            std::move(done));
    });
}

}  // namespace app
