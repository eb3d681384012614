#pragma once
// Field tables of the records in ProvisionedSettingsDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "QuickDiallingTables.h"
#include "VelistoRestConnector/dto/ProvisionedSettingsDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<ProvisionSettingResponseDTO> {
    using Record = ProvisionSettingResponseDTO;
    static constexpr std::string_view name = "ProvisionSettingResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(clientOnly),
        VELISTO_FIELD(empty),
        VELISTO_FIELD(keyId),
        VELISTO_FIELD(keyName),
        VELISTO_FIELD(provisionLevel),
        VELISTO_FIELD(required),
        VELISTO_FIELD(value),
        VELISTO_FIELD(valueType),
    };
};

template <>
struct RecordTable<ProvisionSettingUpdateRequestDTO> {
    using Record = ProvisionSettingUpdateRequestDTO;
    static constexpr std::string_view name = "ProvisionSettingUpdateRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(keyName),
        VELISTO_FIELD(value),
        VELISTO_FIELD(valueType),
    };
};

template <>
struct RecordTable<ProvisionSettingUpdatesRequestDTO> {
    using Record = ProvisionSettingUpdatesRequestDTO;
    static constexpr std::string_view name = "ProvisionSettingUpdatesRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(provisionSettings),
    };
};

template <>
struct RecordTable<ProvisionAwayMessageResponseDTO> {
    using Record = ProvisionAwayMessageResponseDTO;
    static constexpr std::string_view name = "ProvisionAwayMessageResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(id),
        VELISTO_FIELD(messageText),
        VELISTO_FIELD(name),
        VELISTO_FIELD(provisionLevel),
    };
};

template <>
struct RecordTable<ProvisionAwayMessageUpdateRequestDTO> {
    using Record = ProvisionAwayMessageUpdateRequestDTO;
    static constexpr std::string_view name = "ProvisionAwayMessageUpdateRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(messageText),
        VELISTO_FIELD(name),
    };
};

template <>
struct RecordTable<ProvisionAwayMessageUpdatesRequestDTO> {
    using Record = ProvisionAwayMessageUpdatesRequestDTO;
    static constexpr std::string_view name = "ProvisionAwayMessageUpdatesRequestDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(awayMessages),
    };
};

template <>
struct RecordTable<ProvisionSettingContainerResponseDTO> {
    using Record = ProvisionSettingContainerResponseDTO;
    static constexpr std::string_view name = "ProvisionSettingContainerResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(connectors),
        VELISTO_FIELD(hotkeys),
        VELISTO_FIELD(messages),
        VELISTO_FIELD(quickDiallings),
        VELISTO_FIELD(settings),
    };
};

}  // namespace velisto::detail
