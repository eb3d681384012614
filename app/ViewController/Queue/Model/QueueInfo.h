#pragma once
// One call queue as the call-centre screens show it, the status changes the
// agent's status in a queue allows, and the operation that asks the server
// for one of them.
//
// perform() completes on the main queue, exactly once: with nothing on
// success, else with the error (invalidServerVersion when no REST client
// for API version 6 exists, or the request's own error, unchanged).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelistoRestConnector/RestControllerManager.h"
#include "VelistoRestConnector/dto/AuthenticationAndAgentDTOs.h"
#include "VelistoRestConnector/dto/Enumerations.h"
#include "app/Service/Transition.h"
#include "app/ViewController/Queue/Model/QueueFailure.h"

namespace app {

// Where the queue screens find the REST client (none while logged out).
using QueueRestSource = std::function<std::shared_ptr<velisto::RestControllerManager>()>;
// The service object's REST client.
QueueRestSource serviceRestSource();
// The source's client when its server offers the queue operations (API
// version 6), else null.
std::shared_ptr<velisto::RestControllerManager> queueRestManager(const QueueRestSource& source);

// Whether an agent in `status` may be offered `transition`.
bool allows(velisto::AgentStatus status, Transition transition);
// The status a transition asks the server for.
velisto::AgentStatus requestedStatus(Transition transition);

// How a queue entry reaches the model that owns the list. Both run on the
// main thread and call `done` once when finished.
class QueueInfoDelegate {
public:
    virtual ~QueueInfoDelegate() = default;
    // Reload after a successful status change.
    virtual void load(std::function<void()> done) = 0;
    // Show a failed status change.
    virtual void transitionFailed(QueueFailure error, std::function<void()> done) = 0;
};

struct QueueInfo {
    using Completion = std::function<void(std::optional<QueueFailure>)>;

    std::int64_t id = 0;
    std::string name;
    std::int64_t numberWaiting = 0;
    std::int64_t numberAgents = 0;
    std::int64_t numberInRework = 0;
    std::int64_t numberInPaused = 0;
    velisto::AgentStatus status = velisto::AgentStatus::offline;
    std::weak_ptr<QueueInfoDelegate> delegate;
    // The REST client the entry's status changes go through; the service
    // object's when unset.
    QueueRestSource restSource;

    // "-" for a queue the server sends without a name; `offline` for one
    // without a status.
    static QueueInfo from(const velisto::QueueLiveAndAgentStatusDTO& record);

    std::string numberWaitingText() const { return std::to_string(numberWaiting); }
    std::string numberAgentsText() const { return std::to_string(numberAgents); }
    std::string numberInReworkText() const { return std::to_string(numberInRework); }
    std::string numberInPausedText() const { return std::to_string(numberInPaused); }

    // Asks the server to set the agent's status in this queue; the queue
    // record it answers with is not used.
    void perform(Transition transition, Completion completion) const;

    // The column title of one of the four counts; L10n.unknown for any
    // other field.
    using Count = std::int64_t QueueInfo::*;
    static std::string title(Count count);
};

}  // namespace app
