#pragma once
// The ping heartbeat of the XMPP connection. The receive thread runs step()
// after every receive turn while connected; ping answers (handleEvent) each
// cancel one outstanding ping. The count of unanswered pings survives a new
// connection and is cleared only when a failure is declared, so pings lost
// before a reconnect still count. All calls come from the receive thread.
#include <cstdint>
#include <functional>
#include <optional>

#include <gloox/eventhandler.h>

namespace duzi {

class HeartBeatHandler : public gloox::EventHandler {
public:
    // Whole seconds of a monotonic clock; tests pass a fake one.
    using Clock = std::function<int64_t()>;

    enum class Action { None, SendPing, Failed };

    explicit HeartBeatHandler(Clock clock);

    // A new connection: the next interval starts at the next step.
    void newConnection() { lastBeat_.reset(); }

    // One heartbeat step: SendPing when a ping is due (the count already
    // includes it), Failed when missedBeats pings are unanswered (the count
    // is cleared), None otherwise.
    Action step(int beatSeconds, int missedBeats);

    // A ping answer (PingPong) cancels one outstanding ping; errors count as
    // unanswered.
    void handleEvent(const gloox::Event& event) override;

    int32_t outstanding() const { return counter_; }

    // Seconds until step() may act: 0 when the next step starts an interval
    // or declares the failure, else until the next ping is due.
    int64_t secondsUntilDue(int beatSeconds, int missedBeats) const
    {
        if (!lastBeat_ || counter_ >= missedBeats) {
            return 0;
        }
        const int64_t left = *lastBeat_ + beatSeconds - clock_();
        return left > 0 ? left : 0;
    }

private:
    Clock clock_;
    std::optional<int64_t> lastBeat_;
    int32_t counter_ = 0;
};

} // namespace duzi
