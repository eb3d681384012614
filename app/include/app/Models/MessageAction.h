#pragma once
// One action a timeline or chat bubble offers: its title, how it is
// triggered, its kind, its image, and the handler that runs it and reports
// whether the bubble list must be reloaded.

#include <functional>
#include <string>
#include <vector>

namespace app {

struct MessageAction {
    enum class MessageActionOutcome { needReload, noReloadneeded };
    enum class TriggerType { singlePress, longPress };
    enum class ActionType { action, itemDeletion, pasteBoardActions };
    using Completion = std::function<void(MessageActionOutcome)>;

    std::string title;
    std::vector<TriggerType> triggerTypes;
    ActionType actionType = ActionType::action;
    bool directExecution = false;
    std::string image;
    // Runs the action; the completion is called once.
    std::function<void(Completion)> handler;
};

}  // namespace app
