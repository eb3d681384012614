#pragma once
// Watches a server that could not be reached (a registrar, the chat server)
// for its return: every step it asks whether the server takes a TCP
// connection, and the first connection taken after one refused is its
// return, told at once instead of at the end of the current wait of a retry
// back-off. A server that takes connections from the start was lost some
// other way: the watch ends without a word. It ends too once its owner no
// longer wants it, or the probe has nothing to ask.
//
// The owner gives the threads and the clock: `later` runs the probe after
// a step on a thread that may block, `onOwner` runs the outcome where the
// owner's state lives; tests pass a hand-run clock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct ServerReturnWatch {
    // Runs `work` on a thread that may block, `after` from now.
    std::function<void(std::chrono::milliseconds after, std::function<void()> work)> later;
    // Whether the server takes a connection now (blocking); none ends the watch.
    std::function<std::optional<bool>()> takesConnections;
    // Runs `work` on the owner's side: `wanted` and `returned` are called there only.
    std::function<void(std::function<void()> work)> onOwner;
    // Whether the owner still wants the watch.
    std::function<bool()> wanted;
    // The server took a connection after refusing one.
    std::function<void()> returned;
    std::chrono::milliseconds step{500};
};

// Starts the watch; its first probe comes one step from now.
void startServerReturnWatch(ServerReturnWatch watch);

}  // namespace platform
