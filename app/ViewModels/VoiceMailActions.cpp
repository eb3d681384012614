/*
 * Builds the two long-press actions of a voicemail: deletion first, then copying the caller's
 * number. Each handler reports through the completion it receives, deletion only after the
 * server's reply and a timeline reload, copying at once.
 */
#include "app/ViewModels/VoiceMailActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/L10n/L10n.h"

namespace app {

std::vector<MessageAction> voiceMailActions(const QVVoiceMail::Ptr& voicemail,
                                            std::shared_ptr<QVServiceManager> serviceManager,
                                            std::function<void(const std::string&)> setClipboardText) {
    // Calling an empty std::function throws, so a missing setter is replaced here, before the copy
    // handler captures it.
    if (!setClipboardText) {
        setClipboardText = [](const std::string& text) {
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
        };
    }
    MessageAction remove;
    remove.title = framework::L10n::delete_();
    remove.triggerTypes = {MessageAction::TriggerType::longPress};
    remove.actionType = MessageAction::ActionType::itemDeletion;
    remove.image = "trash";
    // Strong captures keep the voicemail and the service for as long as the action exists; the
    // nested callback holds the service again for the reload.
    remove.handler = [voicemail, serviceManager](MessageAction::Completion completion) {
        serviceManager->deleteVoicemail(voicemail, [serviceManager, completion](QVServiceManager::ServiceResult) {
            // A refused deletion still reloads: the entry stays if the server kept it.
            serviceManager->loadCallsAndVoicemailsAndGenerateTimelines(
                QVServiceManager::TimelineLoadOptions::voicemails,
                [completion] { completion(MessageAction::MessageActionOutcome::needReload); });
        });
    };

    MessageAction copy;
    copy.title = framework::L10n::copyNumber();
    copy.triggerTypes = {MessageAction::TriggerType::longPress};
    copy.actionType = MessageAction::ActionType::pasteBoardActions;
    copy.image = "doc.on.doc";
    // Held weakly, so the action does not prolong the voicemail's life. Once it is gone nothing is
    // copied, but the completion still runs.
    copy.handler = [weak = std::weak_ptr<QVVoiceMail>(voicemail), setClipboardText](MessageAction::Completion completion) {
        if (auto held = weak.lock()) setClipboardText(held->callerNumber);
        completion(MessageAction::MessageActionOutcome::noReloadneeded);
    };
    return {std::move(remove), std::move(copy)};
}

}  // namespace app
