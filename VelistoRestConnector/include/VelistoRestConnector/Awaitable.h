#pragma once
// The awaitable forms of the completion-based operations: a future that
// holds the result once the completion ran. Early failures are ready before
// the call returns.

#include <future>
#include <memory>

#include "VelistoRestConnector/BaseRestController.h"

namespace velisto {

template <class T, class Start>
std::future<RestResult<T>> makeAwaitable(Start&& start) {
    auto promise = std::make_shared<std::promise<RestResult<T>>>();
    auto future = promise->get_future();
    std::forward<Start>(start)([promise](RestResult<T> result) { promise->set_value(std::move(result)); });
    return future;
}

}  // namespace velisto
