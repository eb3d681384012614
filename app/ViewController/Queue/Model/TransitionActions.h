#pragma once
// What the agent-status buttons do when clicked, apart from any widget.
//
// - One queue: ask the server for the change, then have the entry's model
//   reload (success) or show the error (failure).
// - Several queues: the change goes to every queue whose status allows it,
//   strictly one after another; the first failure stops the run (queues
//   already changed stay changed) and the model of the first queue shows
//   it; when all succeed that model reloads. No queue that allows it:
//   logged as an assertion, nothing sent.
// A model that has gone away is skipped. `finished` runs once, on the main
// queue, when the run (the reload or the error display included) is over;
// a button stays disabled until then.
// Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "app/ViewController/Queue/Model/QueueInfo.h"

namespace qvlogging {
class Logger;
}

namespace app {

void runTransition(const QueueInfo& info, Transition transition, std::function<void()> finished);
void runTransitions(std::vector<QueueInfo> infos, Transition transition, std::function<void()> finished,
                    std::shared_ptr<qvlogging::Logger> logger = nullptr);

// Whether a button for `transition` over `infos` can do anything.
bool anyAllows(const std::vector<QueueInfo>& infos, Transition transition);

}  // namespace app
