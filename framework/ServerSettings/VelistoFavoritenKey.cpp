/*
 * Translates setting keys to and from the names the server uses, and gives them separate names for
 * logs. The reverse lookup is built on rawValue, so each server name is spelled in one place and
 * both directions stay in step.
 */
#include "framework/ServerSettings/VelistoFavoritenKey.h"

namespace framework {

// The texts are part of the exchange with the server and must not follow a rename of the
// enumerators. Several already differ: statusFixedOnServer is "chatStatusFixed" and
// availableThemes is "availableSkinsiOS".
const char* rawValue(VelistoFavoritenKey key) noexcept {
    using K = VelistoFavoritenKey;
    switch (key) {
        case K::maxinternlength: return "maxinternlength";
        case K::imSubscriptionsAllowCustomerWide: return "imSubscriptionsAllowCustomerWide";
        case K::imcanseemystatewithoutrequest: return "imcanseemystatewithoutrequest";
        case K::imPepKey: return "imPepDefaultMessages";
        case K::imAutoOnPhone: return "imautoonphone";
        case K::showInProgressMobile: return "showInProgressMobile";
        case K::crashReportingSetting: return "crashReportingSetting";
        case K::imFeatureMode: return "imFeatureMode";
        case K::sipConnectionType: return "sipConnectionType";
        case K::showSRTPSetting: return "showSRTPSetting";
        case K::enableSRTP: return "enableSRTP";
        case K::decryptMessagesIniOSExtension: return "decryptMessagesIniOSExtension";
        case K::statusFixedOnServer: return "chatStatusFixed";
        case K::availableIcons: return "availableIconsiOS";
        case K::preferedIcon: return "preferedIconiOS";
        case K::availableThemes: return "availableSkinsiOS";
        case K::preferedTheme: return "preferedSkiniOS";
    }
    return "";
}

// Gives the enumerator's own name for messages. It must not be used in a request, where
// imAutoOnPhone has to appear as "imautoonphone".
const char* toString(VelistoFavoritenKey key) noexcept {
    using K = VelistoFavoritenKey;
    switch (key) {
        case K::maxinternlength: return "maxinternlength";
        case K::imSubscriptionsAllowCustomerWide: return "imSubscriptionsAllowCustomerWide";
        case K::imcanseemystatewithoutrequest: return "imcanseemystatewithoutrequest";
        case K::imPepKey: return "imPepKey";
        case K::imAutoOnPhone: return "imAutoOnPhone";
        case K::showInProgressMobile: return "showInProgressMobile";
        case K::crashReportingSetting: return "crashReportingSetting";
        case K::imFeatureMode: return "imFeatureMode";
        case K::sipConnectionType: return "sipConnectionType";
        case K::showSRTPSetting: return "showSRTPSetting";
        case K::enableSRTP: return "enableSRTP";
        case K::decryptMessagesIniOSExtension: return "decryptMessagesIniOSExtension";
        case K::statusFixedOnServer: return "statusFixedOnServer";
        case K::availableIcons: return "availableIcons";
        case K::preferedIcon: return "preferedIcon";
        case K::availableThemes: return "availableThemes";
        case K::preferedTheme: return "preferedTheme";
    }
    return "";
}

std::optional<VelistoFavoritenKey> velistoFavoritenKeyFromRawValue(std::string_view raw) noexcept {
    // Only keys listed in kAllVelistoFavoritenKeys can be found. A key that has a rawValue but is
    // missing from that list yields none, and filteredSettings then drops its entries.
    for (auto key : kAllVelistoFavoritenKeys) {
        // Comparing with a string_view compares the characters, case included, not the pointers.
        if (raw == rawValue(key)) return key;
    }
    return std::nullopt;
}

}  // namespace framework
