#include "app/Models/Anruf/CallToSwitchTo.h"

#include "app/Models/Anruf/CallProviderNameCache.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/calls/Call.h"
#include "pjsipkit/calls/CallConference.h"

namespace app {

namespace {

std::string singleTitle(const sip::Call& call) {
    const auto name = call.name();
    const auto number = ctiForwardNumber(call).value_or(call.number());
    if (name != number) return name;
    if (auto contact = framework::ContactMappingService::shared().contact(number, {})) {
        auto display = contact->displayName();
        if (!display.empty()) return display;
    }
    return name;
}

}  // namespace

std::string callToSwitchToTitle(const sip::Call& call) {
    auto conference = call.conference();
    const auto members = conference ? conference->calls() : std::vector<std::shared_ptr<sip::Call>>{};
    if (members.empty()) return singleTitle(call);
    std::string title;
    for (const auto& member : members) {
        if (!title.empty()) title += " " + framework::L10n::conferenceSeparator() + " ";
        title += singleTitle(*member);
    }
    return title;
}

}  // namespace app
