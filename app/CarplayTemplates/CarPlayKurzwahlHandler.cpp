/*
 * Builds the speed dial tab as a snapshot, one row for each entry that still has a contact.
 * Choosing a row places the call directly, without opening a contact page.
 */
#include "app/CarplayTemplates/CarPlayHandlers.h"
#include "framework/L10n/L10n.h"

namespace app {

std::shared_ptr<CPListTemplate> CarPlayKurzwahlHandler::template_() {
    CPListSection section;
    for (const auto& [contact, number] : services_.kurzwahl()) {
        if (!contact) continue;
        auto item = std::make_shared<CPListItem>(contact->displayName() + " - " + number, std::nullopt,
                                                 services_.avatar ? services_.avatar(*contact) : std::nullopt);
        item->accessoryImage = CPImage{"tabbar_kurzwahl_25h", true};
        // Speed dial always places a SIP call, whatever the default type.
        item->handler = [makeCall = services_.makeCall, number](CPListItem&, std::function<void()> completion) {
            // The closure holds its own copy of makeCall and the number, so it does not need this
            // handler to be alive. The completion follows at once and does not wait for the call's
            // outcome.
            makeCall(number, OutgoingCallType::sip);
            completion();
        };
        section.items.push_back(std::move(item));
    }
    auto list = std::make_shared<CPListTemplate>(framework::L10n::kurzwahl(), std::vector<CPListSection>{std::move(section)});
    list->tabImage = CPImage{"tabbar_kurzwahl_25h", false};
    list->tabTitle = framework::L10n::kurzwahl();
    return list;
}

}  // namespace app
