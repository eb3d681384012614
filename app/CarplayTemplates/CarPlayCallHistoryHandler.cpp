/*
 * Builds the recent calls tab and keeps it in step with the call history. The subscription made in
 * template_() hops to the main queue, sorts the calls and replaces the list's single section.
 * Choosing a row looks up the contact by number, marks the call read, refreshes the badges and
 * pushes the contact's page. The handler must be owned by a shared_ptr, since the callbacks reach
 * it through weak_from_this() and do nothing without an owner.
 */
#include <algorithm>

#include "QVRSimpleUI/SimpleThrotteler.h"
#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "framework/L10n/L10n.h"

namespace app {

std::shared_ptr<CPListTemplate> CarPlayCallHistoryHandler::template_() {
    // Lets go of the subscription of an earlier call, so that two lists are not fed at once.
    token.clear();
    auto list = std::make_shared<CPListTemplate>(framework::L10n::calls(), std::vector<CPListSection>{});
    std::weak_ptr<CarPlayCallHistoryHandler> weak = weak_from_this();
    // Copied out so that the subscription can switch queues without touching the handler, which is
    // locked only once the work runs on the main queue.
    auto mainQueue = services_.mainQueue;
    token.push_back(services_.callHistory.subscribe([weak, list, mainQueue](const std::optional<CarPlayServices::CallList>& calls) {
        mainQueue([weak, list, calls] {
            auto self = weak.lock();
            if (!self) return;
            CPListSection section;
            if (calls) {
                auto sorted = *calls;
                // Newest first. The sort is stable, so calls with the same date keep the order of
                // the history.
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](const CallItem::Ptr& a, const CallItem::Ptr& b) { return a->callDate > b->callDate; });
                for (const auto& call : sorted) section.items.push_back(self->callListItem(call));
            }
            // Runs even without a history, which leaves one empty section rather than stale rows.
            list->updateSections({std::move(section)});
        });
    }));
    list->tabImage = CPImage{"tabbar_call_history_25h", false};
    list->tabTitle = framework::L10n::calls();
    return list;
}

std::shared_ptr<CPListItem> CarPlayCallHistoryHandler::callListItem(const CallItem::Ptr& callItem) {
    const auto contact = callItem->makeContact();
    const auto date = services_.dateLabelText(*callItem);
    const std::string number = callItem->phoneNumber ? callItem->phoneNumber->prettyPrintedNumber() : std::string();
    auto item = std::make_shared<CPListItem>(contact->displayName() + " - " + date.value_or(""),
                                             services_.callTitle(*callItem) + " - " + number);
    std::weak_ptr<CarPlayCallHistoryHandler> weak = weak_from_this();
    item->handler = [weak, number, callItem](CPListItem&, std::function<void()> completion) {
        auto self = weak.lock();
        if (!self) {
            // The completion is called on this path too, so the selection does not stay open when
            // the handler is gone.
            return completion();
        }
        self->select(number, callItem, std::move(completion));
    };
    return item;
}

void CarPlayCallHistoryHandler::select(const std::string& number, const CallItem::Ptr& call,
                                       std::function<void()> completion) {
    auto contact = services_.contactForNumber(number);
    if (!contact) {
        services_.logger->info("Missing self");
        return completion();
    }
    if (services_.hasRestManager()) {
        // The badges are recounted from the callback of markRead, not beside it. The services are
        // captured by value because the callback may run after this handler is gone.
        services_.markRead(call, [services = services_] { refreshBadgeCounts(services); });
    } else {
        refreshBadgeCounts(services_);
    }
    services_.logger->info("push contact detail");
    if (!interfaceController) return completion();  // no car display: nothing to show
    interfaceController->pushTemplate(contactTemplate(*contact, services_), true,
                                      [completion = std::move(completion)](bool) { completion(); });
}

void CarPlayCallHistoryHandler::refreshBadgeCounts(const CarPlayServices& services) {
    using qvrsimpleui::SimpleThrotteler;
    for (const auto& [identifier, recount] : services.timelineBadgeRecounts()) {
        // The identifier is part of the key, so a recount of one timeline does not hold back that
        // of another. The application badge below has a key of its own and runs at the end of the
        // interval only.
        SimpleThrotteler::throttle(SimpleThrotteler::KeyList{"updateBadgeCount(onlyUpdateOwnBadgeCount:)", identifier}, 0.5,
                                   {SimpleThrotteler::ActionTime::atStart, SimpleThrotteler::ActionTime::atEnd}, recount);
    }
    SimpleThrotteler::throttle("updateBadgeCount(force:)", 0.5, {SimpleThrotteler::ActionTime::atEnd},
                               services.applicationBadgeRecount);
}

}  // namespace app
