#include "app/Util/Extensions/VoiceMailActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "framework/L10n/L10n.h"

namespace app {

std::vector<std::shared_ptr<framework::MessageAction>> voiceMailActions(
    const QVVoiceMail::Ptr& voicemail, std::shared_ptr<QVServiceManager> serviceManager,
    std::function<void(const std::string&)> setClipboardText) {
    using framework::MessageAction;
    using Outcome = MessageAction::MessageActionOutcome;
    using Completion = std::function<void(Outcome)>;
    if (!setClipboardText) {
        setClipboardText = [](const std::string& text) {
            if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
        };
    }
    auto remove = std::make_shared<MessageAction>(
        framework::L10n::delete_(), std::vector{MessageAction::TriggerType::longPress},
        MessageAction::ActionType::itemDeletion, false, MessageAction::SystemImage{"trash"},
        [voicemail, serviceManager](QWidget*, QWidget*, Completion completion) {
            serviceManager->deleteVoicemail(voicemail, [serviceManager, completion](QVServiceManager::ServiceResult) {
                // A refused deletion still reloads: the entry stays if the server kept it.
                serviceManager->timelines().loadCallsAndVoicemailsAndGenerateTimelines(
                    app::ServiceTimelines::TimelineLoadOptions::voicemails,
                    [completion] { completion(Outcome::needReload); });
            });
        });

    auto copy = std::make_shared<MessageAction>(
        framework::L10n::copyNumber(), std::vector{MessageAction::TriggerType::longPress},
        MessageAction::ActionType::pasteBoardActions, false, MessageAction::SystemImage{"doc.on.doc"},
        [weak = std::weak_ptr<QVVoiceMail>(voicemail), setClipboardText](QWidget*, QWidget*, Completion completion) {
            if (auto held = weak.lock()) setClipboardText(held->callerNumber);
            completion(Outcome::noReloadneeded);
        });
    return {std::move(remove), std::move(copy)};
}

}  // namespace app
