#include "dazerer/ConnectionCheck.h"

#include <gloox/event.h>

namespace duzi {

ConnectionCheck::ConnectionCheck(Clock clock, int64_t limitMs) : clock_(std::move(clock)), limitMs_(limitMs) {}

void ConnectionCheck::newConnection()
{
    sentAt_.reset();
    answered_ = false;
}

ConnectionCheck::Verdict ConnectionCheck::step()
{
    if (!sentAt_) {
        if (!asked_.exchange(false)) {
            return Verdict::None;
        }
        sentAt_ = clock_();
        answered_ = false;
        return Verdict::SendPing;
    }
    if (answered_) {
        newConnection();
        return Verdict::Alive;
    }
    if (clock_() - *sentAt_ >= limitMs_) {
        newConnection();
        return Verdict::Gone;
    }
    return Verdict::None;
}

void ConnectionCheck::handleEvent(const gloox::Event& event)
{
    // Only a check in flight counts an answer: a late one of a check
    // already decided says nothing about the next.
    if (sentAt_ && (event.eventType() == gloox::Event::PingPong || event.eventType() == gloox::Event::PingError)) {
        answered_ = true;
    }
}

} // namespace duzi
