/*
 * Describes the authentication, version, agent and queue records as compile-time data, one
 * RecordTable specialisation for each. A table pairs the record's name with a tuple of its fields,
 * so generic coding code can work from the table instead of being written per record. A member has
 * to be listed here to be seen by code that works from the tables.
 */
#pragma once
// Field tables of the records in AuthenticationAndAgentDTOs.h: JSON key and member, in declared order.

#include "RecordTable.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"

namespace velisto::detail {

template <>
struct RecordTable<AuthenticationInfoResponseDTO> {
    using Record = AuthenticationInfoResponseDTO;
    // The name is a plain literal and is not derived from the type, so renaming the record does
    // not change it.
    static constexpr std::string_view name = "AuthenticationInfoResponseDTO";
    // VELISTO_FIELD gets a single token for both key and member, so renaming a member renames its
    // JSON key too. A tuple is used because the members may differ in type.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(attachmentServer),
        VELISTO_FIELD(customerId),
        VELISTO_FIELD(displayName),
        VELISTO_FIELD(imPassword),
        VELISTO_FIELD(imServer),
        VELISTO_FIELD(imUserName),
        VELISTO_FIELD(sipPassword),
        VELISTO_FIELD(sipServer),
        VELISTO_FIELD(sipUserName),
        VELISTO_FIELD(wsUrl),
    };
};

template <>
struct RecordTable<VersionResponseDTO> {
    using Record = VersionResponseDTO;
    static constexpr std::string_view name = "VersionResponseDTO";
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(apiVersion),
        VELISTO_FIELD(buildInfos),
        VELISTO_FIELD(serverVersion),
    };
};

template <>
struct RecordTable<AgentInfoDTO> {
    using Record = AgentInfoDTO;
    static constexpr std::string_view name = "AgentInfoDTO";
    // A single field still makes a tuple, of size one, so a walk over the fields needs no special
    // case.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(agent),
    };
};

template <>
struct RecordTable<QueueLiveAndAgentStatusDTO> {
    using Record = QueueLiveAndAgentStatusDTO;
    static constexpr std::string_view name = "QueueLiveAndAgentStatusDTO";
    // The odd spellings are the keys themselves: agentUseraccountId and bezeichnung must stay as
    // they are, or they no longer match the JSON.
    static constexpr auto fields = std::tuple{
        VELISTO_FIELD(activeCalls),
        VELISTO_FIELD(agentStatus),
        VELISTO_FIELD(agentUseraccountId),
        VELISTO_FIELD(agentsOffline),
        VELISTO_FIELD(agentsOnline),
        VELISTO_FIELD(agentsPaused),
        VELISTO_FIELD(agentsReworking),
        VELISTO_FIELD(bezeichnung),
        VELISTO_FIELD(queueId),
        VELISTO_FIELD(statusTimeSeconds),
        VELISTO_FIELD(totalCalls),
        VELISTO_FIELD(totalCallsSeconds),
        VELISTO_FIELD(totalPauseSeconds),
        VELISTO_FIELD(totalReworkingSeconds),
        VELISTO_FIELD(waitingCallers),
    };
};

}  // namespace velisto::detail
