#pragma once
// A completion delivered at most once: with the outcome its owner hands to
// deliver(), or with MessageHandlerError timeout when its timer on the main
// queue runs out first. The second delivery does nothing. Any thread may
// deliver; the time-out is delivered on the main queue.

#include <functional>
#include <memory>
#include <utility>

#include <platform/Clock.h>
#include <platform/TimeLimitedCompletion.h>

#include "DazErerKit/MessageHandlerError.h"

namespace dazererkit {

template <class T>
class TimeoutableCompletion {
public:
    using Outcome = HandlerResult<T>;
    using Completion = std::function<void(Outcome)>;

    // Arms the time-out at once on the main queue's clock.
    TimeoutableCompletion(Completion completion, platform::Clock::duration timeout)
        : inner_(platform::TimeLimitedCompletion<Outcome>::create(std::move(completion)))
    {
        inner_->armOnMain(timeout, Outcome(MessageHandlerError(MessageHandlerError::Case::timeout)));
    }

    // True when this call delivered the outcome.
    bool deliver(Outcome outcome) { return inner_->complete(std::move(outcome)); }
    bool isPending() const { return inner_->isPending(); }

private:
    std::shared_ptr<platform::TimeLimitedCompletion<Outcome>> inner_;
};

}  // namespace dazererkit
