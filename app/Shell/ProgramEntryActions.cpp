#include "app/Shell/ProgramEntryActions.h"

#include <QPointer>

#include "app/ProgramCallControl.h"
#include "app/Scenes/AlertManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/ViewController/NavigationCoordinator.h"
#include "app/ViewController/PersonalTimelineList/PersonalTimelineListCollectionViewController.h"
#include "platform/GlobalQueue.h"
#include "uikit/ViewController.h"

namespace app {

EntryActionServices programEntryActionServices() {
    EntryActionServices services;
    services.serviceManager = QVServiceManager::sharedInstance();
    services.dial = [](const std::string& number, QWidget* from) {
        auto control = ProgramCallControl::shared();
        auto helper = control ? control->outgingCallUIHelper() : nullptr;
        if (!helper) return;
        // The screen is named here, on the main thread; the request goes out
        // from a background queue.
        auto* screen = qobject_cast<uikit::ViewController*>(from);
        platform::GlobalQueue::async([helper, number, screen] {
            helper->dial(number, std::nullopt, false, false, screen, [](OutgingCallUIHelper::Result) {});
        });
    };
    services.alerts = std::shared_ptr<AlertPresenterLink>(&AlertManager::shared(), [](AlertPresenterLink*) {});
    return services;
}

TimelineActionServices programTimelineActionServices() {
    TimelineActionServices services;
    static_cast<EntryActionServices&>(services) = programEntryActionServices();
    services.showDetail = [](const FilterablePersonalTimeline::Ptr& timeline, unsigned options, bool contactDetail,
                             QWidget* from) {
        auto* list = qobject_cast<PersonalTimelineListCollectionViewController*>(from);
        if (!list || !list->navigationCoordinator()) return false;
        list->navigationCoordinator()->showDetail(timeline, options, contactDetail, list);
        return true;
    };
    return services;
}

}  // namespace app
