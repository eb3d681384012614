// The missed-call notification batch of a background refresh: the call
// history from the server, one local notification per missed call newer
// than both bounds and not answered later by the same contact.

#include <algorithm>
#include <map>
#include <set>

#include "QVLogging/Logger.h"
#include "app/Service/LocalNotificationBound.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "framework/UserDefaults/SharedDefaults.h"

namespace app {
namespace {

framework::Date notificationDate(CallItem::Clock::time_point point) {
    return framework::Date::fromTimeIntervalSince1970(std::chrono::duration<double>(point.time_since_epoch()).count());
}

}  // namespace

void QVServiceManager::loadCallItemsAndSendLocalNotification(std::function<void()> completion) {
    log().info(".");
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    loadCallItemsForLocalNotification(
        [weakSelf, completion = std::move(completion)](
            velisto::Result<MissedCallGroups, framework::QVServiceManagerError> result) {
            auto self = weakSelf.lock();
            if (result && self && self->env_.userNotificationManager) {
                for (const auto& group : result.value()) {
                    for (const auto& call : group) self->env_.userNotificationManager->generateMissedCallNotification(call);
                }
            }
            if (self) self->log().info("call completion");
            if (completion) completion();
        });
}

void QVServiceManager::loadCallItemsForLocalNotification(
    std::function<void(velisto::Result<MissedCallGroups, framework::QVServiceManagerError>)> completion) {
    log().info(".");
    std::weak_ptr<QVServiceManager> weakSelf = weak_from_this();
    loadCallItems(true, true, [weakSelf, completion = std::move(completion)](ListLoadResult<CallItem> result) {
        auto self = weakSelf.lock();
        if (!self) return completion(framework::QVServiceManagerError::unknown());
        if (!result) {
            // The kind and the status only: no server text in the log.
            const auto& error = result.error();
            std::string text = framework::toString(error.kind());
            if (auto rest = error.baseRestError()) text += " " + rest->description();
            self->log().error("error in Loading CallItems. " + text);
            return completion(result.error());
        }
        const auto& record = result.value();
        self->log().info("Did Load CallItems with " + std::to_string(record.content.size()) + " elements");
        auto& settings = self->sharedDefaults();
        const framework::Date bound =
            std::max(settings.lastHistorieShown.wrappedValue(), settings.lastLocalNoticiation.wrappedValue());

        // The list is taken as the server ordered it, newest first: the walk
        // stops at the first call before the bound, and an answered call
        // suppresses the missed calls of its contact that come after it.
        std::set<std::string> handled;
        std::vector<std::pair<std::string, std::vector<CallItem::Ptr>>> groups;
        for (const auto& call : record.content) {
            if (notificationDate(call->callDate) < bound) break;
            auto contact = call->makeContact();
            const std::string name = contact ? contact->displayName() : call->displayNumber;
            if (call->status != CallItem::Status::missed) {
                handled.insert(name);
                continue;
            }
            if (handled.count(name)) continue;
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
            if (group == groups.end()) {
                groups.emplace_back(name, std::vector<CallItem::Ptr>{call});
            } else {
                group->second.push_back(call);
            }
        }
        MissedCallGroups selected;
        for (auto& group : groups) selected.push_back(std::move(group.second));
        self->log().info("call completion");
        completion(std::move(selected));
        // Only forward: a stale cached record that stood in for the server
        // must not move the bound back and have calls notified twice.
        const auto loaded = notificationDate(record.creatingDate);
        raiseLocalNotificationBound(settings, loaded);
    });
}

}  // namespace app
