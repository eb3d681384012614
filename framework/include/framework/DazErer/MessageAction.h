#pragma once
// One action the user can take on an item of the chat and timeline lists:
// title, image, the gestures that offer it, its kind, whether it may run
// without a menu, and the callback that performs it. Immutable after
// construction; it holds its image and callback strongly (callbacks should
// refer to their maker weakly). Which actions a gesture offers is the list
// screens' choice, not this type's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/Avatar/AvatarDataSource.h"

class QWidget;

namespace framework {

class MessageAction {
public:
    enum class TriggerType : int64_t { longPress = 0, singlePress = 1, doubleTap = 2 };
    enum class ActionType : int64_t {
        openDetails = 0,
        action = 1,
        contentSharing = 2,
        sendRetry = 3,
        pasteBoardActions = 4,
        calling = 5,
        edit = 6,
        itemDeletion = 7,
    };
    enum class MessageActionOutcome { needReload, noReloadneeded };
    // The screen passes one of its view controllers and a view; the action
    // calls the completion when it is done.
    using Action = std::function<void(QWidget* viewController, QWidget* view,
                                      std::function<void(MessageActionOutcome)> completion)>;

    static std::optional<TriggerType> triggerTypeFromRaw(int64_t raw);
    static std::optional<ActionType> actionTypeFromRaw(int64_t raw);

    // An image named by the system's symbol set ("trash", "doc.on.doc"),
    // drawn by the UI side, in place of an encoded picture.
    struct SystemImage {
        std::string name;
    };

    MessageAction(std::string title, std::vector<TriggerType> triggerTypes, ActionType actionType,
                  bool allowDirectExecution, ImageRef image, Action action)
        : title_(std::move(title)), triggerTypes_(std::move(triggerTypes)), actionType_(actionType),
          allowDirectExecution_(allowDirectExecution), image_(std::move(image)), action_(std::move(action)) {}
    MessageAction(std::string title, std::vector<TriggerType> triggerTypes, ActionType actionType,
                  bool allowDirectExecution, SystemImage image, Action action)
        : title_(std::move(title)), triggerTypes_(std::move(triggerTypes)), actionType_(actionType),
          allowDirectExecution_(allowDirectExecution), systemImageName_(std::move(image.name)),
          action_(std::move(action)) {}

    const std::string& title() const { return title_; }
    const std::vector<TriggerType>& triggerTypes() const { return triggerTypes_; }
    ActionType actionType() const { return actionType_; }
    bool allowDirectExecution() const { return allowDirectExecution_; }
    const ImageRef& image() const { return image_; }
    // The symbol's name for an action made with a `SystemImage`, else empty.
    const std::string& systemImageName() const { return systemImageName_; }
    const Action& action() const { return action_; }

private:
    std::string title_;
    std::vector<TriggerType> triggerTypes_;
    ActionType actionType_;
    bool allowDirectExecution_;
    ImageRef image_;
    std::string systemImageName_;
    Action action_;
};

}  // namespace framework

template <>
struct std::hash<framework::MessageAction::MessageActionOutcome> {
    std::size_t operator()(framework::MessageAction::MessageActionOutcome o) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(o));
    }
};
