#pragma once
// The call-centre tests' PBX: queue lists served by the HTTPS test server,
// whose agent-status route changes a queue's status in the next list, and
// a REST client on it whose stored API version a test sets.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PbxRequests.h"
#include "PbxServer.h"
#include "VelistoRestConnector/RestControllerManager.h"
#include "app/ViewController/Queue/Model/QueueInfo.h"
#include "testsupport/PassThroughRestOwner.h"

namespace apptest {

inline constexpr const char* kQueuesPath = "/api/v1/agents/current/queues";
inline constexpr const char* kQueueStatusPrefix = "/api/v2/agents/current/queues/";

struct QueueRow {
    std::int64_t id = 0;
    std::optional<std::string> name;
    std::optional<std::string> status;  // the JSON text, none: left out
    std::int64_t waiting = 0, agents = 0, paused = 0, reworking = 0;
    std::int64_t totalCalls = 0, callSeconds = 0, pauseSeconds = 0, reworkSeconds = 0;
};

inline std::string queuesJson(const std::vector<QueueRow>& rows) {
    auto list = nlohmann::json::array();
    for (const auto& row : rows) {
        nlohmann::json queue = {{"queueId", row.id},
                                {"activeCalls", 0},
                                {"agentUseraccountId", 7},
                                {"agentsOffline", 0},
                                {"agentsOnline", row.agents},
                                {"agentsPaused", row.paused},
                                {"agentsReworking", row.reworking},
                                {"statusTimeSeconds", 0},
                                {"totalCalls", row.totalCalls},
                                {"totalCallsSeconds", row.callSeconds},
                                {"totalPauseSeconds", row.pauseSeconds},
                                {"totalReworkingSeconds", row.reworkSeconds},
                                {"waitingCallers", row.waiting}};
        if (row.name) queue["bezeichnung"] = *row.name;
        if (row.status) queue["agentStatus"] = *row.status;
        list.push_back(queue);
    }
    return list.dump();
}

// The queue list GET answers `body`.
inline bool serveQueues(const std::string& body, int status = 200, int delayMs = 0, bool close = false) {
    testsupport::HttpRoute route{"GET", std::string(kRestPrefix) + kQueuesPath, {}, status,
                                 {{"Content-Type", "application/json"}}, body};
    route.delayMs = delayMs;
    route.close = close;
    return static_cast<bool>(pbx().server->setRoute(route));
}

// A status PUT answers after `delayMs` with the changed queue, and the
// queue list the GET answers from then on shows the new status.
inline bool serveStatusChanges(int delayMs = 0) {
    testsupport::HttpRoute route{"PUT", std::string(kRestPrefix) + kQueueStatusPrefix + "*", {}, 200, {}, ""};
    route.delayMs = delayMs;
    route.agentStatusOf = std::string(kRestPrefix) + kQueuesPath;
    return static_cast<bool>(pbx().server->setRoute(route));
}

// A status PUT for `queue` fails with `status`, changing nothing.
inline bool refuseStatusChanges(std::int64_t queue, int status = 500) {
    return static_cast<bool>(pbx().server->setRoute(
        {"PUT", std::string(kRestPrefix) + kQueueStatusPrefix + std::to_string(queue) + "/*", {}, status,
         {{"Content-Type", "application/json"}}, R"({"error":"refused"})"}));
}

inline std::size_t queueListRequests() { return pbxRequestsTo("GET", kQueuesPath).size(); }

// The status requests so far, as "{queueId}/agentStatus/{STATUS}".
inline std::vector<std::string> statusRequests() {
    std::vector<std::string> paths;
    const std::string prefix = std::string(kRestPrefix) + kQueueStatusPrefix;
    if (auto all = pbx().server->requests())
        for (const auto& request : *all)
            if (request.method == "PUT" && request.path.rfind(prefix, 0) == 0)
                paths.push_back(request.path.substr(prefix.size()));
    return paths;
}

// A REST client at the test PBX with a valid token; the gate reads
// `storedVersion`, and `present` false makes the source answer none.
struct QueueRestClient {
    QueueRestClient() {
        auto clock = velisto::WallClock::system();
        velisto::RestControllerManager::Options options{velisto::RestTransportOptions{pbx().server->caFile()}, clock};
        velisto::AuthToken token{"access", "Bearer", "refresh", clock->now() + std::chrono::hours(1),
                                 std::nullopt, std::nullopt, std::nullopt, "app"};
        manager = velisto::RestControllerManager::create(pbx().server->baseUrl() + kRestPrefix, token, owner, options);
        auto version = storedVersion;
        manager->setStoredApiVersionSource([version] { return version->load(); });
    }

    app::QueueRestSource source() const {
        auto made = manager;
        auto on = present;
        return [made, on]() { return on->load() ? made : nullptr; };
    }

    std::shared_ptr<testsupport::PassThroughRestOwner> owner = std::make_shared<testsupport::PassThroughRestOwner>();
    std::shared_ptr<std::atomic<std::int64_t>> storedVersion = std::make_shared<std::atomic<std::int64_t>>(6);
    std::shared_ptr<std::atomic<bool>> present = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<velisto::RestControllerManager> manager;
};

}  // namespace apptest
