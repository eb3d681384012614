#pragma once
// The check a reconnect request makes of a connection that is up. After a
// network change the open connection may be dead without a sign (its peer
// gone with the old route) or alive (the addresses stayed): one ping tells
// which. Any answer, a pong or an error, means alive; none within the limit
// means gone. ask() may come from any thread; everything else runs on the
// receive thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include <gloox/eventhandler.h>

namespace duzi {

class ConnectionCheck : public gloox::EventHandler {
public:
    // Milliseconds of a monotonic clock; tests pass a fake one.
    using Clock = std::function<int64_t()>;

    enum class Verdict { None, SendPing, Alive, Gone };

    ConnectionCheck(Clock clock, int64_t limitMs);

    // A check wanted; several before the next step make one.
    void ask() { asked_ = true; }
    bool asked() const { return asked_.load(); }
    // A new connection: a check in flight belonged to the old one.
    void newConnection();

    // One step on a connected connection: SendPing when a check was asked
    // for and none is in flight, Alive once its ping was answered, Gone
    // when the limit passed without an answer, None otherwise.
    Verdict step();
    bool inFlight() const { return sentAt_.has_value(); }

    // A ping answer or error: the server is there.
    void handleEvent(const gloox::Event& event) override;

private:
    Clock clock_;
    int64_t limitMs_;
    std::atomic<bool> asked_{false};
    std::optional<int64_t> sentAt_;
    bool answered_ = false;
};

} // namespace duzi
