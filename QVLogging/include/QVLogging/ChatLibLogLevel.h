#pragma once
// The chat library's log levels and the sink through which its lines leave it.

#include <functional>
#include <string_view>

namespace qvlogging {

enum class ChatLibLogLevel : int {
    off = 0,
    error = 1,
    warning = 2,
    info = 3,
    debug = 4,
    verbose = 5,
};

// Receives one line of the chat library: its tag text and its message text.
// Called from any thread, including the library's own.
using ChatLibLogSink = std::function<void(std::string_view tag, std::string_view message)>;

}  // namespace qvlogging
