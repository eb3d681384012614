/*
 * Derives titles from the calls' current data and caches nothing: callToSwitchToTitle picks the
 * calls to name and callSwitchTitle names each of them.
 */
#include "app/Models/Anruf/CallToSwitchTo.h"

#include "framework/Contacts/ContactMappingService.h"
#include "framework/L10n/L10n.h"
#include "pjsipkit/calls/CallConference.h"

namespace app {

std::string callSwitchTitle(const sip::Call& call, const SwitchTitleContactLookup& lookup) {
    const std::string name = call.name();
    // The CTI target, when there is one, replaces the call's own number in both the comparison and
    // the contact lookup.
    const std::string number = ctiForwardNumber(call).value_or(call.number());
    if (name != number) return name;
    const auto contact =
        lookup ? lookup(number) : framework::ContactMappingService::shared().contact(number, {});
    if (contact) {
        if (auto display = contact->displayName(); !display.empty()) return display;
    }
    return name;
}

std::string callToSwitchToTitle(const sip::Call& call, const SwitchTitleContactLookup& lookup) {
    const auto conference = call.conference();
    const auto calls = conference ? conference->calls() : std::vector<std::shared_ptr<sip::Call>>{};
    // A conference without calls is titled like a single call.
    if (calls.empty()) return callSwitchTitle(call, lookup);
    const std::string separator = " " + framework::L10n::conferenceSeparator() + " ";
    std::string title;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        // The separator precedes every title but the first, so three calls get two separators.
        if (index > 0) title += separator;
        title += callSwitchTitle(*calls[index], lookup);
    }
    return title;
}

}  // namespace app
