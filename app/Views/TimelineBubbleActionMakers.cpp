/*
 * Builds the list of menu and click actions for one timeline, and registers a maker that builds
 * such a list whenever it is called. Handlers that need the timeline hold it weakly and lock it
 * when they run, so a list that is still around does not keep the timeline alive. The number is
 * read once during building, so copying and calling use that value even after the timeline has
 * changed or gone.
 */
#include "app/Views/TimelineBubbleActionMakers.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/Models/PersonalTimeline/TimelineBubbleActions.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "framework/L10n/L10n.h"

namespace app {

std::vector<std::shared_ptr<framework::MessageAction>> timelineBubbleActions(const FilterablePersonalTimeline::Ptr& timeline,
                                                                  const TimelineActionServices& services) {
    std::weak_ptr<FilterablePersonalTimeline> weak = timeline;
    std::vector<std::shared_ptr<framework::MessageAction>> actions;
    // The callbacks are copied out of `services` because the handlers run after this function has
    // returned, when that reference may no longer be valid.
    auto show = services.showDetail;
    // Makes the handler for the three opening actions, with window option and contact flag fixed
    // at build time: (1, false) shows the history, (3, false) does so in a new window, (1, true)
    // adds the contact detail.
    auto open = [weak, show](unsigned options, bool contactDetail) {
        return [weak, show, options, contactDetail](QWidget* from, QWidget*, std::function<void(framework::MessageAction::MessageActionOutcome)> completion) {
            auto held = weak.lock();
            if (!held || !show) return;
            // The completion runs only when the callback reports that it opened something;
            // otherwise the action ends without an outcome.
            if (show(held, options, contactDetail, from)) completion(framework::MessageAction::MessageActionOutcome::noReloadneeded);
        };
    };
    actions.push_back(std::make_shared<framework::MessageAction>(framework::L10n::showHistory(),
                                                      std::vector{framework::MessageAction::TriggerType::singlePress, framework::MessageAction::TriggerType::longPress},
                                                      framework::MessageAction::ActionType::openDetails, true, framework::assetImage("vl_chat_44h"),
                                                      open(1, false)));
    // Positions in the list are not fixed: it has seven actions with several windows and a number,
    // six when one of the two is missing and four when both are, as the call goes with the copy
    // action.
    if (services.supportsMultipleWindows)
        actions.push_back(std::make_shared<framework::MessageAction>(
            framework::L10n::showHistory() + " (" + framework::L10n::inNewWindow() + ")", std::vector{framework::MessageAction::TriggerType::longPress},
            framework::MessageAction::ActionType::openDetails, true, framework::assetImage("vl_chat_44h"), open(3, false)));
    actions.push_back(std::make_shared<framework::MessageAction>(framework::L10n::contactInfo(), std::vector{framework::MessageAction::TriggerType::longPress},
                                                      framework::MessageAction::ActionType::openDetails, false, framework::assetImage("vl_contact_44h"),
                                                      open(1, true)));
    actions.push_back(std::make_shared<framework::MessageAction>(
        framework::L10n::markAllAsRead(), std::vector{framework::MessageAction::TriggerType::longPress}, framework::MessageAction::ActionType::edit, false,
        framework::assetImage("vl_checkmark_full_44h"), [weak](QWidget*, QWidget*, std::function<void(framework::MessageAction::MessageActionOutcome)> completion) {
            auto held = weak.lock();
            if (!held) return;
            // The completion is copied into the callback, so the reload is requested when the
            // marking reports back and not when this handler returns.
            held->markAllTimelineEntriesRead([completion] { completion(framework::MessageAction::MessageActionOutcome::needReload); });
        }));
    // A null timeline is treated like one without a number, and an empty number counts as none, so
    // neither copy nor call is ever offered with nothing to act on.
    if (const auto number = timeline ? timeline->actionNumber() : std::nullopt; number && !number->empty()) {
        auto clipboard = services.setClipboardText;
        // An injected setter takes precedence; the fallback looks up the system clipboard at the
        // moment of the click.
        if (!clipboard)
            clipboard = [](const std::string& text) {
                if (auto* board = QGuiApplication::clipboard()) board->setText(QString::fromStdString(text));
            };
        actions.push_back(std::make_shared<framework::MessageAction>(
            framework::L10n::copyNumber(), std::vector{framework::MessageAction::TriggerType::longPress}, framework::MessageAction::ActionType::pasteBoardActions, false,
            framework::MessageAction::SystemImage{"doc.on.doc"}, [clipboard, number = *number](QWidget*, QWidget*, std::function<void(framework::MessageAction::MessageActionOutcome)> completion) {
                clipboard(number);
                completion(framework::MessageAction::MessageActionOutcome::noReloadneeded);
            }));
        auto dial = services.dial;
        actions.push_back(std::make_shared<framework::MessageAction>(
            framework::L10n::callToNumberOrName(*number), std::vector{framework::MessageAction::TriggerType::longPress, framework::MessageAction::TriggerType::doubleTap},
            framework::MessageAction::ActionType::calling, true, framework::assetImage("vl_chat_44h"),
            [dial, number = *number](QWidget* from, QWidget*, std::function<void(framework::MessageAction::MessageActionOutcome)> completion) {
                // Without a dial callback nothing is called, yet the action still completes.
                if (dial) dial(number, from);
                completion(framework::MessageAction::MessageActionOutcome::noReloadneeded);
            }));
    }
    auto serviceManager = services.serviceManager;
    actions.push_back(std::make_shared<framework::MessageAction>(
        framework::L10n::delete_(), std::vector{framework::MessageAction::TriggerType::longPress}, framework::MessageAction::ActionType::itemDeletion, false,
        framework::MessageAction::SystemImage{"trash"}, [weak, serviceManager](QWidget*, QWidget*, std::function<void(framework::MessageAction::MessageActionOutcome)>) {
            // The list follows the reloaded timelines: no outcome.
            auto held = weak.lock();
            // Without the timeline or the service manager nothing is deleted.
            if (held && serviceManager) serviceManager->timelines().deleteAllEntriesFor(held->personalTimeline());
        }));
    return actions;
}

// The maker keeps its own copy of the services, so the caller's struct need not outlive this call.
void installTimelineBubbleActions(TimelineActionServices services) {
    TimelineBubbleActions::install(
        [services](const FilterablePersonalTimeline::Ptr& timeline) { return timelineBubbleActions(timeline, services); });
}

}  // namespace app
