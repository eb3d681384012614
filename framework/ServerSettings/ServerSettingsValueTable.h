#pragma once
// The read side's pure steps: filtering the server's list to the known keys
// and applying the value keys to the settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"

namespace framework {
class ContactMappingService;
class SharedDefaults;
}  // namespace framework

namespace framework::detail {

// The entries whose key name is one of the known keys exactly, in order.
std::vector<velisto::ProvisionSettingResponseDTO> filteredSettings(
    const std::vector<velisto::ProvisionSettingResponseDTO>& settings);

// An optional "+" or "-" and then digits only, within 64 bits; else none.
std::optional<std::int64_t> decimalInteger(std::string_view text);

struct ValueTableOutcome {
    bool sipSettingsChanged = false;
    // The server's default status messages as received ("" when absent).
    std::string pepDefaultMessages;
};

// Applies every value key (not the icon and theme keys) of a filtered list.
ValueTableOutcome applyValueTable(const std::vector<velisto::ProvisionSettingResponseDTO>& settings,
                                  SharedDefaults& defaults, ContactMappingService& contacts);

}  // namespace framework::detail
