/*
 * Builds the delete, call and copy actions of a call entry and registers the makers for call and
 * voicemail entries with `EntryBubbleActions`. The closures share ownership of the services but
 * hold the entry only weakly, so an action may run after its entry is gone. Each path through a
 * call action must end in `completion`, including those that do nothing.
 */
#include "app/Util/Extensions/EntryBubbleActionMakers.h"

#include <QClipboard>
#include <QGuiApplication>

#include "QVLogging/LoggerProvider.h"
#include "app/Models/Anruf/EntryBubbleActions.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/SIPServiceLinks.h"
#include "app/Models/QVAlertViewControllerProvider.h"
#include "app/Util/Extensions/VoiceMailActions.h"
#include "framework/L10n/L10n.h"

namespace app {

namespace {

using framework::MessageAction;
using Outcome = MessageAction::MessageActionOutcome;
using Completion = std::function<void(Outcome)>;

// A given setter wins. The fallback looks the clipboard up when text is copied, not when the
// action is built, and does nothing if there is none.
std::function<void(const std::string&)> entryClipboard(std::function<void(const std::string&)> given) {
    if (given) return given;
    return [](const std::string& text) {
        if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
    };
}

}  // namespace

std::vector<std::shared_ptr<MessageAction>> callItemActions(const CallItem::Ptr& call,
                                                            const EntryActionServices& services) {
    std::weak_ptr<CallItem> weak = call;
    auto serviceManager = services.serviceManager;
    auto alerts = services.alerts;
    auto remove = std::make_shared<MessageAction>(
        framework::L10n::delete_(), std::vector{MessageAction::TriggerType::longPress},
        MessageAction::ActionType::itemDeletion, false, MessageAction::SystemImage{"trash"},
        [weak, serviceManager, alerts](QWidget*, QWidget*, Completion completion) {
            auto entry = weak.lock();
            // An entry that is gone, or a missing service manager, still completes, so the caller
            // is not left waiting.
            if (!entry || !serviceManager) return completion(Outcome::noReloadneeded);
            // Success reloads the call history (the entry goes with it); a
            // refusal is shown, and the entry stays as the server kept it.
            serviceManager->deleteCallItem(entry, [alerts, completion](QVServiceManager::ServiceResult result) {
                // Success and refusal complete with the same outcome; the caller cannot tell them
                // apart from it. The log line is written even when there is no alert presenter.
                if (!result) {
                    qvlogging::LoggerProvider::shared()->error("Deleting a call entry failed: " +
                                                               result.error().localizedDescription());
                    if (alerts) alerts->present(errorAlert(framework::L10n::deleteNotPossible()), "deleteCallItem", true);
                }
                completion(Outcome::noReloadneeded);
            });
        });

    auto dial = services.dial;
    auto callBack = std::make_shared<MessageAction>(
        framework::L10n::call(), std::vector{MessageAction::TriggerType::singlePress}, MessageAction::ActionType::action,
        true, framework::assetImage("vl_call_outgoing_44h"),
        [weak, dial](QWidget* viewController, QWidget*, Completion completion) {
            auto entry = weak.lock();
            if (!entry || !dial) return completion(Outcome::noReloadneeded);
            // Dials from the presenting screen and completes right after handing the number over,
            // without waiting for the call to come about.
            dial(entry->phoneNumber->handle, viewController);
            completion(Outcome::noReloadneeded);
        });

    auto clipboard = entryClipboard(services.setClipboardText);
    // Taken as text now, so copying works after the entry is gone but misses later changes to its
    // number. A null `call` gives an empty text here, while the other two actions then find no
    // entry and just complete.
    const std::string displayNumber = call ? call->displayNumber : std::string();
    auto copy = std::make_shared<MessageAction>(
        framework::L10n::copyNumber(), std::vector{MessageAction::TriggerType::longPress},
        MessageAction::ActionType::pasteBoardActions, false, MessageAction::SystemImage{"doc.on.doc"},
        [clipboard, displayNumber](QWidget*, QWidget*, Completion completion) {
            clipboard(displayNumber);
            completion(Outcome::noReloadneeded);
        });
    return {std::move(remove), std::move(callBack), std::move(copy)};
}

void installEntryBubbleActions(EntryActionServices services) {
    // Each closure keeps its own copy of `services`, so the service manager and alert presenter
    // stay alive as long as the makers are installed. The voicemail maker gets the clipboard
    // setter as given, possibly empty, without the fallback above.
    EntryBubbleActions::install(
        [services](const CallItem::Ptr& call) { return callItemActions(call, services); },
        [services](const QVVoiceMail::Ptr& voicemail) {
            return voiceMailActions(voicemail, services.serviceManager, services.setClipboardText);
        });
}

}  // namespace app
