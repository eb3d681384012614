// The call history: loading from the cache or the server with the change
// check, hiding calls on the server and marking missed calls read.

#include <algorithm>
#include <ctime>

#include "QVLogging/Logger.h"
#include "app/Service/QVServiceManager/CallHistoryItemManager.h"
#include "VelistoRestConnector/CallHistoryControllerRestController.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace app {

namespace {

std::optional<std::string> callListMarker(const std::optional<std::vector<CallItem::Ptr>>& list) {
    if (!list || list->empty()) return std::nullopt;
    return list->front()->id;
}

std::string newestCallDateText(const std::vector<CallItem::Ptr>& calls) {
    if (calls.empty()) return "0001-01-01 00:00:00 +0000";
    const auto newest = std::max_element(calls.begin(), calls.end(), [](const auto& a, const auto& b) {
        return a->callDate < b->callDate;
    });
    const std::time_t seconds = CallItem::Clock::to_time_t((*newest)->callDate);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

framework::QVServiceManagerError callItemsSimpleError(const char* kind, std::optional<std::string> text) {
    return framework::QVServiceManagerError::from(framework::ForeignError{kind, std::move(text)});
}

}  // namespace

void QVServiceManager::loadCallItems(bool force, bool loadTimelinesOnChange,
                                     std::function<void(ListLoadResult<CallItem>)> completion,
                                     std::optional<std::chrono::system_clock::time_point> answeredSince) {
    const auto oldMarker = callListMarker(CallHistoryItemManager::shared().lastCachedCallHistoryItems());
    log().info("will loadCallItemsFromCacheOrServer");
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    loadCallItemsFromCacheOrServer(force, [weak, oldMarker, loadTimelinesOnChange,
                                           completion = std::move(completion)](ListLoadResult<CallItem> result) {
        auto self = weak.lock();
        if (result && self) {
            const auto newMarker = callListMarker(result.value().content);
            if (newMarker != oldMarker) {
                self->log().info("vral Detect new CallHistoryItem");
                self->env_.notificationCenter->post("didUpdateCallItems");
                if (loadTimelinesOnChange) self->timelines().regenerateTimelinesFromCache(false);
            }
        }
        if (self) self->log().info("call completion");
        completion(std::move(result));
    }, answeredSince);
}

void QVServiceManager::loadCallItemsFromCacheOrServer(
    bool force, std::function<void(ListLoadResult<CallItem>)> completion,
    std::optional<std::chrono::system_clock::time_point> answeredSince) {
    log().info(std::string("vral: force: ") + (force ? "true" : "false"));
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    auto logger = env_.logger;
    loadCacheAndServer<CallItem>(
        listLoadContext(), kCallHistoryCacheLifetime, force, std::nullopt,
        [weak, force, logger](NetServiceCallback<CallItem> callback) {
            logger->info(std::string("vral: from Server. force: ") + (force ? "true" : "false"));
            auto self = weak.lock();
            if (!self || !self->hasValidCredentials()) {
                logger->info("vral: no UserData");
                return callback(std::nullopt, framework::QVServiceManagerError::noUserData());
            }
            auto manager = self->restControllerManager();
            if (!manager) {
                logger->info("vral: error in netservice");
                return callback(std::nullopt, callItemsSimpleError("SimpleError.unknown", std::nullopt));
            }
            using Filter = velisto::CallHistoryRequestTypeFilter;
            const std::vector<Filter> filters = {Filter::outgoingForbidden, Filter::outgoing,         Filter::enumCall,
                                                 Filter::incomingMissed,    Filter::incomingReceived, Filter::privateCall};
            auto& marks = CallHistoryItemManager::shared().readMarks();
            const auto load = marks.loadStarted();
            manager->callHistoryControllerRestController()->get(
                filters, kCallHistoryItems, kCallHistoryHours,
                [weak, logger, callback, &marks,
                 load](velisto::RestResult<std::vector<velisto::CallHistoryResponseDTO>> answer) {
                    if (!answer) {
                        marks.loadFailed(load);
                        logger->error("Error in Loading Call List: " + answer.error().description());
                        if (auto self = weak.lock()) self->callHistoryLoadFailed_.send(true);
                        return callback(std::nullopt, framework::QVServiceManagerError::from(answer.error()));
                    }
                    if (auto self = weak.lock()) self->callHistoryLoadFailed_.send(false);
                    auto& records = answer.value();
                    std::vector<CallItem::Ptr> calls;
                    calls.reserve(records.size());
                    // Each record goes once its call is made: the answer and
                    // the calls are not both held whole.
                    for (auto& record : records) {
                        if (auto call = CallItem::fromCallHistory(record, *logger)) calls.push_back(std::move(call));
                        record = {};
                    }
                    logger->info("vral:  did load from Server. newest: " + newestCallDateText(calls));
                    // Before the list is published or cached: it may have
                    // been read before the server took a mark in.
                    marks.apply(calls, load);
                    if (calls.size() != records.size()) logger->error("Mismatch between number from server and local");
                    logger->info("did load from server total entries: " + std::to_string(records.size()) +
                                 " resultint in local Values: " + std::to_string(calls.size()));
                    if (weak.lock()) CallHistoryItemManager::shared().setLastCachedCallHistoryItems(calls);
                    callback(std::move(calls), std::nullopt);
                });
        },
        [logger, completion = std::move(completion)](ListLoadResult<CallItem> result) {
            // A cached list was written before the marks sent since.
            if (result) CallHistoryItemManager::shared().readMarks().apply(result.value().content);
            if (result) {
                logger->info("vral: complete result newest Element: " + newestCallDateText(result.value().content));
            } else {
                logger->error("vral: complete error in loading");
            }
            completion(result);
        },
        answeredSince);
}

void QVServiceManager::sendCallHistoryUpdate(const CallItem::Ptr& call, std::int64_t serverID, bool invisible,
                                             bool read, std::function<void(ServiceResult)> completion) {
    (void)call;
    auto manager = restControllerManager();
    if (!manager) return completion(callItemsSimpleError("SimpleError.unknown", std::nullopt));
    manager->callHistoryControllerRestController()->put(
        velisto::CallHistoryUpdateRequestDTO{invisible, read}, serverID,
        [completion](velisto::RestResult<velisto::CallHistoryResponseDTO> answer) {
            if (!answer) return completion(framework::QVServiceManagerError::from(answer.error()));
            completion(ServiceResult());
        });
}

void QVServiceManager::updateCallItem(const CallItem::Ptr& call, bool invisible, bool read,
                                      std::function<void(ServiceResult)> completion) {
    if (!hasValidCredentials()) return completion(framework::QVServiceManagerError::noUserData());
    if (!restControllerManager()) return completion(callItemsSimpleError("SimpleError.unknown", std::nullopt));
    const auto serverID = call->serverID();
    if (!serverID) {
        return completion(callItemsSimpleError("SimpleError.withMessage", std::string("Error in Crating CallID")));
    }
    sendCallHistoryUpdate(call, *serverID, invisible, read, std::move(completion));
}

void QVServiceManager::deleteCallItem(const CallItem::Ptr& call, std::function<void(ServiceResult)> completion) {
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    updateCallItem(call, true, call->read(), [weak, completion](ServiceResult result) {
        auto self = weak.lock();
        if (!result || !self) return completion(std::move(result));
        self->timelines().loadCallsAndVoicemailsAndGenerateTimelines(ServiceTimelines::TimelineLoadOptions::calls,
                                                                     [completion] { completion(ServiceResult()); });
    });
}

void QVServiceManager::deleteCalls(std::vector<CallItem::Ptr> calls, bool reloadTimelines,
                                   std::function<void()> completion) {
    // One call after the other: each answer starts the next deletion.
    struct DeleteCallsRun {
        std::weak_ptr<QVServiceManager> owner;
        std::vector<CallItem::Ptr> calls;
        bool reloadTimelines = false;
        std::function<void()> completion;
        std::size_t next = 0;

        static void step(const std::shared_ptr<DeleteCallsRun>& run) {
            auto self = run->owner.lock();
            if (!self) return run->completion();
            if (run->next == run->calls.size()) {
                if (!run->reloadTimelines) return run->completion();
                return self->timelines().loadCallsAndVoicemailsAndGenerateTimelines(
                    ServiceTimelines::TimelineLoadOptions::calls, run->completion);
            }
            const auto call = run->calls[run->next++];
            auto afterOne = [run](ServiceResult result) {
                if (!result) {
                    if (auto owner = run->owner.lock()) owner->log().error(result.error().localizedDescription());
                }
                step(run);
            };
            if (!self->hasValidCredentials()) return afterOne(framework::QVServiceManagerError::noUserData());
            if (!self->restControllerManager()) {
                return afterOne(callItemsSimpleError("SimpleError.unknown", std::nullopt));
            }
            const auto serverID = call->serverID();
            if (!serverID) {
                return afterOne(callItemsSimpleError("SimpleError.withMessage", std::string("Error in Crating CallID")));
            }
            self->sendCallHistoryUpdate(call, *serverID, true, call->read(), afterOne);
        }
    };
    DeleteCallsRun::step(std::make_shared<DeleteCallsRun>(
        DeleteCallsRun{weak_from_this(), std::move(calls), reloadTimelines, std::move(completion)}));
}

void QVServiceManager::markCallItemRead(const CallItem::Ptr& call, std::function<void()> done) {
    const auto serverID = call->serverID();
    if (call->status != CallItem::Status::missed || !serverID) return platform::MainQueue::async(std::move(done));
    // The same call can be held as more than one object: a load that finds
    // nothing new publishes new objects while the timelines keep those they
    // were built from, and a timeline rebuilt from the published list (a
    // message arriving) would show the call unread again. Every copy held
    // gets the mark.
    std::vector<CallItem::Ptr> copies{call};
    auto addCopies = [&](const std::vector<CallItem::Ptr>& list) {
        for (const auto& held : list)
            if (held && std::find(copies.begin(), copies.end(), held) == copies.end() && held->serverID() == serverID)
                copies.push_back(held);
    };
    addCopies(CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(std::vector<CallItem::Ptr>{}));
    addCopies(timelines().timelineCache().calls());
    // Read at once for the screens. Lists loaded until the server's own list
    // shows the mark are marked too (CallReadMarks). A refused update makes
    // the call unread again before `done`, on the main queue where the
    // screens read it, also in the copies loaded meanwhile (unless an
    // earlier mark of it was accepted). An accepted one reaches `done` on
    // the main queue too: its callers recount badges from the timelines
    // the screens use.
    for (const auto& copy : copies) copy->setRead(true);
    auto& marks = CallHistoryItemManager::shared().readMarks();
    marks.sent(*serverID);
    std::weak_ptr<QVServiceManager> weak = weak_from_this();
    auto answered = [weak, &marks, id = *serverID, copies, done](ServiceResult result) {
        const bool accepted = static_cast<bool>(result);
        marks.answered(id, accepted);
        platform::MainQueue::async([weak, &marks, id, copies, done, accepted] {
            if (!accepted && !marks.stands(id)) {
                auto unmark = [id](const std::vector<CallItem::Ptr>& list) {
                    for (const auto& held : list)
                        if (held && held->serverID() == id) held->setRead(false);
                };
                unmark(copies);
                unmark(CallHistoryItemManager::shared().lastCachedCallHistoryItems().value_or(
                    std::vector<CallItem::Ptr>{}));
                if (auto self = weak.lock()) unmark(self->timelines().timelineCache().calls());
            }
            done();
        });
    };
    sendCallHistoryUpdate(call, *serverID, false, true, std::move(answered));
}

}  // namespace app
