#pragma once
// The call-centre agent area: whether the user is an agent, the user's queues
// with their live figures, and the user's agent state in them. Version 1 queue
// operations answer with lists, version 2 ones with a single queue.

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelistoRestConnector/BaseRestController.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"

namespace velisto {

class AgentControllerRestController : public BaseRestController {
public:
    static std::shared_ptr<AgentControllerRestController> create(
        std::string basePath, std::optional<SSLPinningInformation> pinning = std::nullopt,
        RestTransportOptions transport = {});

    std::future<RestResult<AgentInfoDTO>> getCurrentInfo();
    void getCurrentInfo(RestCompletion<AgentInfoDTO> completion);

    std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> putCurrentQueuesAgentstatus(
        AgentStatus agentStatus);
    void putCurrentQueuesAgentstatus(
        AgentStatus agentStatus, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion);

    std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> putV1AgentsCurrentQueuesAgentstatus(
        std::int64_t queueId, AgentStatus agentStatus);
    void putV1AgentsCurrentQueuesAgentstatus(
        std::int64_t queueId, AgentStatus agentStatus, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion);

    std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> getV1AgentsCurrentQueues(std::int64_t queueId);
    void getV1AgentsCurrentQueues(
        std::int64_t queueId, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion);

    std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> getCurrentQueues();
    void getCurrentQueues(RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion);

    std::future<RestResult<QueueLiveAndAgentStatusDTO>> putV2AgentsCurrentQueuesAgentstatus(
        std::int64_t queueId, AgentStatus agentStatus);
    void putV2AgentsCurrentQueuesAgentstatus(
        std::int64_t queueId, AgentStatus agentStatus, RestCompletion<QueueLiveAndAgentStatusDTO> completion);

    std::future<RestResult<QueueLiveAndAgentStatusDTO>> getV2AgentsCurrentQueues(std::int64_t queueId);
    void getV2AgentsCurrentQueues(std::int64_t queueId, RestCompletion<QueueLiveAndAgentStatusDTO> completion);


protected:
    using BaseRestController::BaseRestController;
};

}  // namespace velisto
