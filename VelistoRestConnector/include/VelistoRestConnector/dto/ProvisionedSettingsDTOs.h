/*
 * Plain records for reading and updating what is provisioned. Response records carry an id and a
 * provision level; the update records carry neither and name their target by text. Updates are
 * wrapped in a record holding one list.
 */
#pragma once
// Provisioned settings, hotkeys, connectors and away messages
// ("/api/v1/settings/provisioned/...").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/QuickDiallingDTOs.h"

namespace velisto {

// A setting, hotkey or connector; `value` is always text, whatever valueType says.
struct ProvisionSettingResponseDTO {
    bool clientOnly{};
    bool empty{};
    std::int64_t keyId{};
    std::string keyName{};
    ModelProvisionLevel provisionLevel{};
    bool required{};
    std::string value{};
    ProvisionSettingModelValueType valueType{};
};

// The entry is identified by keyName; the response's keyId has no counterpart here.
struct ProvisionSettingUpdateRequestDTO {
    std::string keyName{};
    std::string value{};
    // When empty, no type is stated. The value stays text either way: the integer 42 is "42" with
    // valueType `integer`.
    std::optional<ProvisionSettingModelValueType> valueType{};
};

struct ProvisionSettingUpdatesRequestDTO {
    std::vector<ProvisionSettingUpdateRequestDTO> provisionSettings{};
};

struct ProvisionAwayMessageResponseDTO {
    std::int64_t id{};
    std::string messageText{};
    std::string name{};
    ModelProvisionLevel provisionLevel{};
};

struct ProvisionAwayMessageUpdateRequestDTO {
    std::string messageText{};
    std::string name{};
};

struct ProvisionAwayMessageUpdatesRequestDTO {
    std::vector<ProvisionAwayMessageUpdateRequestDTO> awayMessages{};
};

// The whole provisioned set (GET "/api/v1/settings/provisioned").
struct ProvisionSettingContainerResponseDTO {
    // Connectors, hotkeys and settings share one record type, so only the list an entry stands in
    // tells its kind; merging the lists loses it.
    std::vector<ProvisionSettingResponseDTO> connectors{};
    std::vector<ProvisionSettingResponseDTO> hotkeys{};
    std::vector<ProvisionAwayMessageResponseDTO> messages{};
    std::vector<QuickDiallingResponseDTO> quickDiallings{};
    std::vector<ProvisionSettingResponseDTO> settings{};
};

}  // namespace velisto
