/*
 * Fills the service structs that call, timeline and chat bubbles act through with functions bound
 * to the running program's shared objects. The dial, chat and navigation services are looked up
 * inside the functions, at the moment of a tap, so a bubble built before such a service exists
 * still finds it later. The timeline set is the entry set plus the detail screen.
 */
#include "app/Shell/ProgramEntryActions.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include "app/Service/ProgramCallControl.h"
#include "app/Scenes/AlertManager.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/ViewController/MessagePreviewViewController.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/PersonalTimelineList/View/PersonalTimelineListCollectionViewController.h"
#include "app/ViewController/ViewControllerExtension.h"
#include "platform/GlobalQueue.h"
#include "uikit/ViewController.h"

namespace app {

EntryActionServices programEntryActionServices() {
    EntryActionServices services;
    services.serviceManager = sharedServiceManager();
    services.dial = [](const std::string& number, QWidget* from) {
        auto control = ProgramCallControl::shared();
        auto helper = control ? control->outgingCallUIHelper() : nullptr;
        // Without a call control or its helper the tap ends here, and no request is queued.
        if (!helper) return;
        // The screen is named here, on the main thread; the request goes out
        // from a background queue.
        auto* screen = qobject_cast<uikit::ViewController*>(from);
        platform::GlobalQueue::async([helper, number, screen] {
            helper->dial(number, std::nullopt, false, false, screen, [](OutgingCallUIHelper::Result) {});
        });
    };
    // The alert manager is a shared instance that this pointer must not own, so the deleter does
    // nothing; the default one would delete the manager with the last copy of the services.
    services.alerts = std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    return services;
}

TimelineActionServices programTimelineActionServices() {
    TimelineActionServices services;
    // Assigns only the base part, so dialling and alerts behave the same in both sets.
    static_cast<EntryActionServices&>(services) = programEntryActionServices();
    services.showDetail = [](const FilterablePersonalTimeline::Ptr& timeline, unsigned options, bool contactDetail,
                             QWidget* from) {
        auto* list = qobject_cast<PersonalTimelineListCollectionViewController*>(from);
        // False tells the caller that no detail was shown, either because `from` is not the
        // history list or because the list has no coordinator.
        if (!list || !list->navigationCoordinator()) return false;
        list->navigationCoordinator()->showDetail(timeline, options, contactDetail, list);
        return true;
    };
    return services;
}

ChatMessageActionServices programChatMessageActionServices() {
    ChatMessageActionServices services;
    services.repository = []() -> std::shared_ptr<framework::ChatRepository> {
        auto chat = VelistoMessageHandler::shared();
        return chat ? chat->appRepository() : nullptr;
    };
    services.send = [](const std::string& text, const std::string& to, bool secure,
                       std::optional<LocalAttachmentDescriptor> attachment,
                       ChatMessageActionServices::SendCompletion completion) {
        // `completion` is moved only in the branch that sends, so the other branch can still call
        // it, at once and with an error text.
        if (auto chat = VelistoMessageHandler::shared()) chat->sendMessage(text, to, secure, attachment, std::move(completion));
        else if (completion) completion(std::string("no chat service"));
    };
    services.setClipboardText = [](std::optional<std::string> text) {
        // No text empties the clipboard's text instead of leaving the old one.
        QGuiApplication::clipboard()->setText(QString::fromStdString(text.value_or("")));
    };
    services.showPreview = [](QWidget* from, MessageContentView content) {
        auto* screen = new MessagePreviewViewController(std::move(content));
        if (from) {
            pushOrOpenInWindow(*from, screen);
        } else {
            // Nobody keeps a pointer to a screen shown without a parent, so it must delete itself
            // when closed.
            screen->setAttribute(Qt::WA_DeleteOnClose);
            screen->show();
        }
    };
    services.share = [](QWidget* from, QWidget* source, MessageContentView content) {
        QWidget* anchor = source ? source : from;
        auto* menu = MessagePreviewViewController::makeShareMenu(anchor, content, [](const std::string& text) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        });
        // popup() takes global coordinates, hence the mapping: a 200 by 40 anchor opens the menu
        // at its own point (99, 19). With no anchor the mouse position serves.
        menu->popup(anchor ? anchor->mapToGlobal(anchor->rect().center()) : QCursor::pos());
    };
    services.tellUser = [](const std::string& text) {
        AlertManager::shared().present(errorAlert(text), "chatMessageActionError", true);
    };
    return services;
}

}  // namespace app
