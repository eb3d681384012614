#pragma once
// The setting keys the PBX provisions for a user and the client knows. The
// raw values are the server's key names; the case names are what logs show.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

enum class VelistoFavoritenKey {
    maxinternlength,
    imSubscriptionsAllowCustomerWide,
    imcanseemystatewithoutrequest,
    imPepKey,
    imAutoOnPhone,
    showInProgressMobile,
    crashReportingSetting,
    imFeatureMode,
    sipConnectionType,
    showSRTPSetting,
    enableSRTP,
    decryptMessagesIniOSExtension,
    statusFixedOnServer,
    availableIcons,
    preferedIcon,
    availableThemes,
    preferedTheme,
};

// Every key in declaration order.
inline constexpr std::array<VelistoFavoritenKey, 17> kAllVelistoFavoritenKeys = {
    VelistoFavoritenKey::maxinternlength,
    VelistoFavoritenKey::imSubscriptionsAllowCustomerWide,
    VelistoFavoritenKey::imcanseemystatewithoutrequest,
    VelistoFavoritenKey::imPepKey,
    VelistoFavoritenKey::imAutoOnPhone,
    VelistoFavoritenKey::showInProgressMobile,
    VelistoFavoritenKey::crashReportingSetting,
    VelistoFavoritenKey::imFeatureMode,
    VelistoFavoritenKey::sipConnectionType,
    VelistoFavoritenKey::showSRTPSetting,
    VelistoFavoritenKey::enableSRTP,
    VelistoFavoritenKey::decryptMessagesIniOSExtension,
    VelistoFavoritenKey::statusFixedOnServer,
    VelistoFavoritenKey::availableIcons,
    VelistoFavoritenKey::preferedIcon,
    VelistoFavoritenKey::availableThemes,
    VelistoFavoritenKey::preferedTheme,
};

// The server's key name.
const char* rawValue(VelistoFavoritenKey key) noexcept;
// The case name, for log lines.
const char* toString(VelistoFavoritenKey key) noexcept;
// The key whose server name equals `raw` exactly; none for any other text.
std::optional<VelistoFavoritenKey> velistoFavoritenKeyFromRawValue(std::string_view raw) noexcept;

}  // namespace framework
