#include "VelistoRestConnector/AgentControllerRestController.h"

#include "ControllerOperation.h"
#include "VelistoRestConnector/Awaitable.h"

namespace velisto {

using namespace controller;
using Method = BaseRequest::Method;

std::shared_ptr<AgentControllerRestController> AgentControllerRestController::create(
    std::string basePath, std::optional<SSLPinningInformation> pinning, RestTransportOptions transport) {
    return std::shared_ptr<AgentControllerRestController>(
        new AgentControllerRestController(std::move(basePath), std::move(pinning), std::move(transport)));
}

std::future<RestResult<AgentInfoDTO>> AgentControllerRestController::getCurrentInfo() {
    return makeAwaitable<AgentInfoDTO>([&](auto completion) { getCurrentInfo(std::move(completion)); });
}

void AgentControllerRestController::getCurrentInfo(RestCompletion<AgentInfoDTO> completion) {
    const auto op = operation(Method::get, "/api/v1/agents/current/info");
    performDecoded<AgentInfoDTO>(op, std::move(completion), recordDecoder<AgentInfoDTO>());
}

std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> AgentControllerRestController::putCurrentQueuesAgentstatus(
    AgentStatus agentStatus) {
    return makeAwaitable<std::vector<QueueLiveAndAgentStatusDTO>>(
        [&](auto completion) { putCurrentQueuesAgentstatus(agentStatus, std::move(completion)); });
}

void AgentControllerRestController::putCurrentQueuesAgentstatus(
    AgentStatus agentStatus, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion) {
    const auto op =
        operation(Method::put, "/api/v1/agents/current/queues/agentStatus/{agentStatus}", {{"agentStatus", raw(agentStatus)}});
    performDecoded<std::vector<QueueLiveAndAgentStatusDTO>>(
        op, std::move(completion), listDecoder<QueueLiveAndAgentStatusDTO>());
}

std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> AgentControllerRestController::putV1AgentsCurrentQueuesAgentstatus(
    std::int64_t queueId, AgentStatus agentStatus) {
    return makeAwaitable<std::vector<QueueLiveAndAgentStatusDTO>>(
        [&](auto completion) { putV1AgentsCurrentQueuesAgentstatus(queueId, agentStatus, std::move(completion)); });
}

void AgentControllerRestController::putV1AgentsCurrentQueuesAgentstatus(
    std::int64_t queueId, AgentStatus agentStatus, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion) {
    const auto op =
        operation(Method::put, "/api/v1/agents/current/queues/{queueId}/agentStatus/{agentStatus}", {{"queueId", decimal(queueId)}, {"agentStatus", raw(agentStatus)}});
    performDecoded<std::vector<QueueLiveAndAgentStatusDTO>>(
        op, std::move(completion), listDecoder<QueueLiveAndAgentStatusDTO>());
}

std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> AgentControllerRestController::getV1AgentsCurrentQueues(
    std::int64_t queueId) {
    return makeAwaitable<std::vector<QueueLiveAndAgentStatusDTO>>(
        [&](auto completion) { getV1AgentsCurrentQueues(queueId, std::move(completion)); });
}

void AgentControllerRestController::getV1AgentsCurrentQueues(
    std::int64_t queueId, RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion) {
    const auto op =
        operation(Method::get, "/api/v1/agents/current/queues/{queueId}", {{"queueId", decimal(queueId)}});
    performDecoded<std::vector<QueueLiveAndAgentStatusDTO>>(
        op, std::move(completion), listDecoder<QueueLiveAndAgentStatusDTO>());
}

std::future<RestResult<std::vector<QueueLiveAndAgentStatusDTO>>> AgentControllerRestController::getCurrentQueues() {
    return makeAwaitable<std::vector<QueueLiveAndAgentStatusDTO>>(
        [&](auto completion) { getCurrentQueues(std::move(completion)); });
}

void AgentControllerRestController::getCurrentQueues(
    RestCompletion<std::vector<QueueLiveAndAgentStatusDTO>> completion) {
    const auto op = operation(Method::get, "/api/v1/agents/current/queues");
    performDecoded<std::vector<QueueLiveAndAgentStatusDTO>>(
        op, std::move(completion), listDecoder<QueueLiveAndAgentStatusDTO>());
}

std::future<RestResult<QueueLiveAndAgentStatusDTO>> AgentControllerRestController::putV2AgentsCurrentQueuesAgentstatus(
    std::int64_t queueId, AgentStatus agentStatus) {
    return makeAwaitable<QueueLiveAndAgentStatusDTO>(
        [&](auto completion) { putV2AgentsCurrentQueuesAgentstatus(queueId, agentStatus, std::move(completion)); });
}

void AgentControllerRestController::putV2AgentsCurrentQueuesAgentstatus(
    std::int64_t queueId, AgentStatus agentStatus, RestCompletion<QueueLiveAndAgentStatusDTO> completion) {
    const auto op =
        operation(Method::put, "/api/v2/agents/current/queues/{queueId}/agentStatus/{agentStatus}", {{"queueId", decimal(queueId)}, {"agentStatus", raw(agentStatus)}});
    performDecoded<QueueLiveAndAgentStatusDTO>(
        op, std::move(completion), recordDecoder<QueueLiveAndAgentStatusDTO>());
}

std::future<RestResult<QueueLiveAndAgentStatusDTO>> AgentControllerRestController::getV2AgentsCurrentQueues(
    std::int64_t queueId) {
    return makeAwaitable<QueueLiveAndAgentStatusDTO>(
        [&](auto completion) { getV2AgentsCurrentQueues(queueId, std::move(completion)); });
}

void AgentControllerRestController::getV2AgentsCurrentQueues(
    std::int64_t queueId, RestCompletion<QueueLiveAndAgentStatusDTO> completion) {
    const auto op =
        operation(Method::get, "/api/v2/agents/current/queues/{queueId}", {{"queueId", decimal(queueId)}});
    performDecoded<QueueLiveAndAgentStatusDTO>(
        op, std::move(completion), recordDecoder<QueueLiveAndAgentStatusDTO>());
}

}  // namespace velisto
