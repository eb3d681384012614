#include "app/Models/Redirection.h"

#include "QVLogging/Logger.h"
#include "framework/L10n/L10n.h"

namespace app {
namespace {

Redirection::Action redirectionAction(velisto::DialplanRedirectSettingActionModel model) {
    switch (model) {
        case velisto::DialplanRedirectSettingActionModel::noOperation: return Redirection::Action::no;
        case velisto::DialplanRedirectSettingActionModel::voicemail: return Redirection::Action::voicemail;
        case velisto::DialplanRedirectSettingActionModel::redirect: return Redirection::Action::toPhoneNumber;
    }
    return Redirection::Action::no;
}

velisto::DialplanRedirectSettingActionModel redirectionActionModel(Redirection::Action action) {
    switch (action) {
        case Redirection::Action::no: return velisto::DialplanRedirectSettingActionModel::noOperation;
        case Redirection::Action::voicemail: return velisto::DialplanRedirectSettingActionModel::voicemail;
        case Redirection::Action::toPhoneNumber: return velisto::DialplanRedirectSettingActionModel::redirect;
    }
    return velisto::DialplanRedirectSettingActionModel::noOperation;
}

}  // namespace

const std::vector<RedirectDelay>& RedirectDelay::selectable() {
    static const std::vector<RedirectDelay> delays{{0}, {1}, {2}, {3}, {4}, {5}, {8}, {10}, {15}, {20}, {30}};
    return delays;
}

std::string RedirectDelay::selectViewControllerTitle() const {
    if (delay == 0) return framework::L10n::immediately();
    if (delay == 1) return framework::L10n::redirectionDelayAfterOneSecond();
    return framework::L10n::redirectionDelay(static_cast<std::int64_t>(delay));
}

std::optional<Redirection::Action> Redirection::actionFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<Action>(rawValue);
}

Redirection::Ptr Redirection::make(const velisto::DialplanRedirectSettingResponseDTO& response,
                                   qvlogging::Logger& log) {
    // A negative delay cannot be a number of seconds: the rule counts as
    // incomplete rather than wrapping to a huge unsigned delay.
    if (!response.action || !response.actionBusy || !response.mobileNumber || !response.mobileStatus ||
        !response.mode || !response.redirectSip || !response.redirectSipBusy || !response.type ||
        !response.unaccessibleSeconds || *response.unaccessibleSeconds < 0) {
        log.error("Missing Data in DialplanRedirectSettingResponseDTO");
        return nullptr;
    }
    auto rule = std::make_shared<Redirection>();
    rule->action = redirectionAction(*response.action);
    rule->actionDelay.delay = *response.mode == velisto::DialplanRedirectSettingModeModel::seconds
                                  ? static_cast<std::uint64_t>(*response.unaccessibleSeconds)
                                  : 0;
    rule->actionPhoneNumber = *response.redirectSip;
    rule->busyAction = redirectionAction(*response.actionBusy);
    rule->busyActionPhoneNumber = *response.redirectSipBusy;
    rule->paralellCallActive = *response.mobileStatus;
    rule->paralellCallPhoneNumber = *response.mobileNumber;
    rule->intern = *response.type == velisto::DialplanRedirectSettingTypeModel::internal;
    return rule;
}

velisto::DialplanRedirectSettingRequestDTO Redirection::request() const {
    velisto::DialplanRedirectSettingRequestDTO dto;
    dto.action = redirectionActionModel(action);
    dto.actionBusy = redirectionActionModel(busyAction);
    dto.mobileNumber = paralellCallPhoneNumber;
    dto.mobileStatus = paralellCallActive;
    dto.redirectSip = actionPhoneNumber;
    dto.redirectSipBusy = busyActionPhoneNumber;
    dto.type = intern ? velisto::DialplanRedirectSettingTypeModel::internal
                      : velisto::DialplanRedirectSettingTypeModel::external;
    dto.unaccessibleSeconds = static_cast<std::int64_t>(actionDelay.delay);
    return dto;
}

}  // namespace app
