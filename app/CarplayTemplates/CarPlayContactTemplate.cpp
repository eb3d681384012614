/*
 * Turns a contact into its page on the car display, with name, picture, one call button for each
 * phone number and a message button if the contact has a chat address. Both call history and
 * favourites push the result.
 */
#include "app/CarplayTemplates/CarPlayServices.h"

#include <algorithm>

#include "framework/L10n/L10n.h"

namespace app {

std::shared_ptr<CPContactTemplate> contactTemplate(framework::Contact& contact, const CarPlayServices& services) {
    CPContact card;
    card.name = contact.displayName();
    card.image = services.avatar ? services.avatar(contact) : std::nullopt;
    // Covers both a missing avatar service and a contact without a picture.
    if (!card.image) card.image = CPImage{"vl_contact_44h", true};
    for (const auto& phoneNumber : contact.phoneNumbers()) {
        const std::string number = phoneNumber->prettyPrintedNumber();
        auto button = std::make_shared<CPContactCallButton>([services, number](CPContactCallButton&) {
            // Read at the press, so a changed default takes effect on a page already open. The
            // services are captured by value and outlast the caller's reference.
            auto type = outgoingCallTypeFromStoredValue(services.storedDefaultCallType(), true);
            if (type == OutgoingCallType::ask) {
                type = OutgoingCallType::sip;
            } else {
                const auto possible = services.possibleCallTypes(number);
                // A default type that this number does not support falls back to SIP, as "ask"
                // does above.
                if (std::find(possible.begin(), possible.end(), type) == possible.end()) type = OutgoingCallType::sip;
            }
            services.makeCall(number, type);
            services.logger->info("Number Clicked: " + number);
        });
        button->title = framework::L10n::callToNumberOrName(number);
        services.logger->info("Generatig Call Button: " + button->title);
        card.actions.push_back(std::move(button));
    }
    if (auto address = contact.imUser()) card.actions.push_back(std::make_shared<CPContactMessageButton>(*address));
    return std::make_shared<CPContactTemplate>(std::move(card));
}

}  // namespace app
