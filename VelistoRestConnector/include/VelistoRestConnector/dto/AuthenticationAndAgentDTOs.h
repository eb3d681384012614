#pragma once
// Login provisioning, server version and call-centre agent answers.
//
// AuthenticationInfoResponseDTO carries the SIP and chat passwords: records
// have no text form on purpose, and neither a record nor its body may be
// written to a log.

#include <cstdint>
#include <optional>
#include <string>

#include "VelistoRestConnector/dto/Enumerations.h"

namespace velisto {

// GET "/api/v1/auth-info".
struct AuthenticationInfoResponseDTO {
    std::string attachmentServer{};
    std::optional<std::int64_t> customerId{};
    std::string displayName{};
    std::string imPassword{};
    std::string imServer{};
    std::string imUserName{};
    std::string sipPassword{};
    std::string sipServer{};
    std::string sipUserName{};
    std::string wsUrl{};
};

// GET "/api/version".
struct VersionResponseDTO {
    std::int64_t apiVersion{};
    std::string buildInfos{};
    std::string serverVersion{};
};

// GET "/api/v1/agents/current/info".
struct AgentInfoDTO {
    bool agent{};
};

// One call queue with the signed-in user's agent status in it.
struct QueueLiveAndAgentStatusDTO {
    std::int64_t activeCalls{};
    std::optional<AgentStatus> agentStatus{};
    std::int64_t agentUseraccountId{};
    std::int64_t agentsOffline{};
    std::int64_t agentsOnline{};
    std::int64_t agentsPaused{};
    std::int64_t agentsReworking{};
    std::optional<std::string> bezeichnung{};  // the queue's name
    std::int64_t queueId{};
    std::int64_t statusTimeSeconds{};
    std::int64_t totalCalls{};
    std::int64_t totalCallsSeconds{};
    std::int64_t totalPauseSeconds{};
    std::int64_t totalReworkingSeconds{};
    std::int64_t waitingCallers{};
};

}  // namespace velisto
