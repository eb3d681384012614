#include "dazerer/HeartBeatHandler.h"

#include <gloox/event.h>

namespace duzi {

HeartBeatHandler::HeartBeatHandler(Clock clock) : clock_(std::move(clock)) {}

HeartBeatHandler::Action HeartBeatHandler::step(int beatSeconds, int missedBeats)
{
    const int64_t now = clock_();
    if (!lastBeat_) {
        lastBeat_ = now;
    }
    if (counter_ < missedBeats) {
        if (now - *lastBeat_ >= beatSeconds) {
            ++counter_;
            lastBeat_.reset();
            return Action::SendPing;
        }
        return Action::None;
    }
    counter_ = 0;
    return Action::Failed;
}

void HeartBeatHandler::handleEvent(const gloox::Event& event)
{
    if (event.eventType() == gloox::Event::PingPong) {
        --counter_;
    }
}

} // namespace duzi
