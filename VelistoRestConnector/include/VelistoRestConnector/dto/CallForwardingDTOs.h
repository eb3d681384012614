#pragma once
// Call forwarding: the dial plan's redirect settings
// ("/api/v1/dialplan/redirect-settings").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

// One setting as the client sends it; it never carries a mode.
struct DialplanRedirectSettingRequestDTO {
    DialplanRedirectSettingActionModel action{};
    DialplanRedirectSettingActionModel actionBusy{};
    std::string mobileNumber{};
    bool mobileStatus{};
    std::string redirectSip{};
    std::string redirectSipBusy{};
    DialplanRedirectSettingTypeModel type{};
    std::int64_t unaccessibleSeconds{};
};

// One setting as the server returns it; every member optional.
struct DialplanRedirectSettingResponseDTO {
    std::optional<DialplanRedirectSettingActionModel> action{};
    std::optional<DialplanRedirectSettingActionModel> actionBusy{};
    std::optional<std::string> mobileNumber{};
    std::optional<bool> mobileStatus{};
    std::optional<DialplanRedirectSettingModeModel> mode{};
    std::optional<std::string> redirectSip{};
    std::optional<std::string> redirectSipBusy{};
    std::optional<DialplanRedirectSettingTypeModel> type{};
    std::optional<std::int64_t> unaccessibleSeconds{};
};

// Body of the POST.
struct DialplanRedirectSettingsRequestDTO {
    std::vector<DialplanRedirectSettingRequestDTO> settings{};
};

}  // namespace velisto
