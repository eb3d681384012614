#include "app/ViewController/Queue/Model/QueueInfo.h"

#include "VelistoRestConnector/AgentControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManagerCore.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"

namespace app {

QueueRestSource serviceRestSource() {
    return [] { return sharedRestControllerManager(); };
}

std::shared_ptr<velisto::RestControllerManager> queueRestManager(const QueueRestSource& source) {
    auto manager = source ? source() : serviceRestSource()();
    return manager ? manager->with(velisto::RestControllerVersion::version6) : nullptr;
}

bool allows(velisto::AgentStatus status, Transition transition) {
    using velisto::AgentStatus;
    switch (status) {
        case AgentStatus::offline: return transition == Transition::login;
        case AgentStatus::active:
            return transition == Transition::logout || transition == Transition::pause || transition == Transition::rework;
        case AgentStatus::paused:
        case AgentStatus::inrework: return transition == Transition::logout || transition == Transition::resume;
    }
    return false;
}

velisto::AgentStatus requestedStatus(Transition transition) {
    using velisto::AgentStatus;
    switch (transition) {
        case Transition::login: return AgentStatus::active;
        case Transition::logout: return AgentStatus::offline;
        case Transition::pause: return AgentStatus::paused;
        case Transition::rework: return AgentStatus::inrework;
        case Transition::resume: return AgentStatus::active;
    }
    return AgentStatus::offline;
}

QueueInfo QueueInfo::from(const velisto::QueueLiveAndAgentStatusDTO& record) {
    QueueInfo info;
    info.id = record.queueId;
    info.name = record.bezeichnung.value_or("-");
    info.numberWaiting = record.waitingCallers;
    info.numberAgents = record.agentsOnline;
    info.numberInRework = record.agentsReworking;
    info.numberInPaused = record.agentsPaused;
    info.status = record.agentStatus.value_or(velisto::AgentStatus::offline);
    return info;
}

void QueueInfo::perform(Transition transition, Completion completion) const {
    auto finish = [completion](std::optional<QueueFailure> error) {
        platform::MainQueue::async([completion, error = std::move(error)] { completion(error); });
    };
    auto manager = queueRestManager(restSource);
    if (!manager) return finish(QueueFailure(QueueManagerViewError::invalidServerVersion()));
    manager->agentControllerRestController()->putV2AgentsCurrentQueuesAgentstatus(
        id, requestedStatus(transition), [finish](velisto::RestResult<velisto::QueueLiveAndAgentStatusDTO> answer) {
            if (answer) return finish(std::nullopt);
            finish(QueueFailure(answer.error()));
        });
}

std::string QueueInfo::title(Count count) {
    using framework::L10n;
    if (count == &QueueInfo::numberWaiting) return L10n::callCenterQueueWaiting();
    if (count == &QueueInfo::numberAgents) return L10n::callCenterQueueAgents();
    if (count == &QueueInfo::numberInRework) return L10n::callCenterQueueReworking();
    if (count == &QueueInfo::numberInPaused) return L10n::callCenterQueuePause();
    return L10n::unknown();
}

}  // namespace app
