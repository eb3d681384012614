// The engine's notifications (device scans, subscription requests,
// presence, health) and the roster that follows the speed-dial keys.
#include <QVLogging/Logger.h>

#include "QVRSimpleUI/SimpleThrotteler.h"
#include "DazErerKit/DuziConstants.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Contacts/ContactMappingService.h"
#include "framework/Keychain/QZKeychain.h"
#include "framework/L10n/L10n.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/MainQueue.h"

namespace app {

namespace {

// Changes ASCII letters only and does not depend on the locale; the bytes of other UTF-8
// characters pass through as they are.
std::string presenceLowerCase(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool presenceHasType(const dazererkit::RosterDataModel& item, dazererkit::RosterDataModel::SubscriptionType kind) {
    const auto kinds = item.subscriptionType();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// The function-local static is shared by all handlers of the process and lives as long as it does,
// so a new handler does not check the same addresses again.
vidodidovar::SynchronizedSet<std::string>& VelistoMessageHandler::rosterCheckedUsers() {
    static vidodidovar::SynchronizedSet<std::string> users;
    return users;
}

// The handlers hold this object weakly, so the engine does not keep it alive. It must already be
// owned by a shared_ptr: before that, weak_from_this is empty and the handlers would find nobody
// to call.
void VelistoMessageHandler::addCallback() {
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    env_.engine->setNotifyHandler([weak](std::optional<std::int32_t> code, std::optional<std::string> user,
                                         const dazererkit::ChatLibNotificationModel& notification) {
        if (auto self = weak.lock()) self->notifiyHandler(code, std::move(user), notification);
    });
    env_.engine->setHttpHandler([weak](const std::string& path, const std::string& method,
                                       const std::vector<std::uint8_t>& body,
                                       dazererkit::MessageHandler::HttpCompletion completion) {
        // Unlike a notification, a request needs an answer, so the completion is called even when
        // the handler is gone.
        if (auto self = weak.lock())
            self->httpHandler(path, method, body, std::move(completion));
        else
            completion(std::nullopt, -21);
    });
    addMessageRoadCallbacks();
}

// Takes two hops: the wait runs on the main queue, the work itself through background. 1.5 seconds
// become 1500 ms, and fractions of a millisecond are cut off. If the handler goes away during the
// wait, the work is dropped.
void VelistoMessageHandler::afterSeconds(double seconds, std::function<void()> work) {
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)),
                                    [weak, work = std::move(work)] {
                                        if (auto self = weak.lock()) self->background(work);
                                    });
}

// The parts are tested independently, since one notification can carry several of them. stDL and
// stRL are only named in the log here.
void VelistoMessageHandler::notifiyHandler(std::optional<std::int32_t> code, std::optional<std::string> user,
                                           const dazererkit::ChatLibNotificationModel& notification) {
    std::string keys;
    auto addKey = [&keys](bool present, const char* name) {
        if (present) keys += (keys.empty() ? "" : ", ") + std::string(name);
    };
    addKey(notification.stDL != nullptr, "stDL");
    addKey(notification.stHealth != nullptr, "stHealth");
    addKey(notification.stPres != nullptr, "stPres");
    addKey(notification.stRL != nullptr, "stRL");
    addKey(notification.stSR != nullptr, "stSR");
    log().info("Keys: [" + keys + "]");

    // An empty code compares unequal to DEVICE_SCAN, so a notification without a code never starts
    // a rescan.
    if (user && code == dazererkit::DuziConstants::DEVICE_SCAN) {
        log().info("Device Rescan request from " + *user);
        std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
        background([weak, user = *user] {
            if (auto self = weak.lock()) self->env_.engine->rescanUserDevices(user);
        });
    }
    if (notification.stSR) {
        log().info("Subscription Request");
        handleSubscriptionRequest(*notification.stSR);
    }
    if (notification.stPres) {
        const auto presence = *notification.stPres;
        log().info("Presence Data " + presence.address);
        // Arriving presence data is taken as proof that the XMPP side works, so its error state
        // goes back to ok.
        setXMPP(static_cast<int>(AppErrorState::ok));
        if (env_.presenceUpdated) env_.presenceUpdated(presence);
        std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
        using Time = qvrsimpleui::SimpleThrotteler::ActionTime;
        // The address is part of the throttle key, so a burst from one partner does not swallow
        // another partner's change. presenceUpdated above is outside the throttle and sees each
        // notification.
        qvrsimpleui::SimpleThrotteler::throttle(
            {"handlePresenceData", presence.address}, 3, {Time::atEnd, Time::atStart}, [weak, address = presence.address] {
                auto self = weak.lock();
                if (!self) return;
                self->log().info("Presence Data " + address + " (throttled)");
                if (!self->env_.presenceCouldHaveChanged) return;
                self->background([weak, address] {
                    if (auto s = weak.lock()) s->env_.presenceCouldHaveChanged(address);
                });
            });
    }
    if (notification.stHealth) {
        log().info("Health Data");
        onHealthNotification(*notification.stHealth);
    }
}

// An address counts when its local part starts with the account's context and its domain is the
// account's IM server. With the context "abc", the local part "abc12" matches while "xabc" and
// "ab" do not.
bool VelistoMessageHandler::isColleague(const std::string& address, const framework::AuthInfo& authInfo) {
    // The bare address: the resource after "/" does not count.
    const std::string bare = address.substr(0, address.find('/'));
    // Exactly one "@" is accepted; with none or two the address cannot be split clearly and is
    // refused.
    const auto at = bare.find('@');
    if (at == std::string::npos || bare.find('@', at + 1) != std::string::npos) return false;
    const std::string local = bare.substr(0, at);
    const std::string domain = bare.substr(at + 1);
    if (local.compare(0, authInfo.context.size(), authInfo.context) != 0) return false;
    // The domain is compared without regard to ASCII case, while the context above has to match
    // exactly.
    return !domain.empty() && presenceLowerCase(domain) == presenceLowerCase(authInfo.imServer);
}

// Makes the subscription mutual: the request is acknowledged now, and a second later
// handleRosterSubscription subscribes in the other direction unless that is already done.
void VelistoMessageHandler::acceptSubscription(const std::string& address) {
    env_.engine->ackSubscriptionRequest(address, true);
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    afterSeconds(1.0, [weak, address] {
        if (auto self = weak.lock()) self->handleRosterSubscription(address);
    });
}

void VelistoMessageHandler::handleSubscriptionRequest(const dazererkit::RosterSubscriptionRequestModel& request) {
    if (!request.address) return;
    const auto& address = *request.address;
    // Another device of the own user is always let in.
    if (address == env_.engine->ownUser()) {
        // Decided before the setting is read, so it holds under RosterAckSetting::no as well.
        acceptSubscription(address);
        return;
    }
    const auto setting =
        env_.rosterAckSetting ? env_.rosterAckSetting() : framework::SharedDefaults::shared().rosterAckSetting.wrappedValue();
    // A request that is not accepted gets no reply at all: no refusal is sent, neither for "no"
    // nor for an address that is not a colleague's.
    switch (setting) {
        case framework::RosterAckSetting::all: acceptSubscription(address); break;
        case framework::RosterAckSetting::colleagues: {
            const auto info = env_.authInfo ? env_.authInfo() : framework::QZKeychain::shared().authInfo();
            if (info && isColleague(address, *info)) acceptSubscription(address);
            break;
        }
        case framework::RosterAckSetting::no: break;
    }
}

std::string VelistoMessageHandler::subscriptionMessage() const {
    return framework::L10n::defaultRosterSubscriptionMessage(env_.bundleName);
}

void VelistoMessageHandler::handleRosterSubscription(const std::string& user) {
    const auto item = env_.engine->getRosterItem(user);
    std::optional<std::string> name;
    if (env_.contactName) {
        // When this hook is set it replaces the contact mapping entirely. If it finds no name, the
        // mapping is not asked and the address serves as the name.
        name = env_.contactName(user);
    } else if (auto contact = framework::ContactMappingService::shared().contactWithIMAdress(user, {})) {
        name = contact->displayName();
    }
    // Being listed is not enough to stop here: an entry without an outgoing subscription is added
    // again and subscribed to.
    if (item && presenceHasType(*item, dazererkit::RosterDataModel::SubscriptionType::outgoingSubscribed)) return;
    listAndSubscribe(user, name.value_or(user));
}

void VelistoMessageHandler::checkOwnRosterEntry() {
    const auto own = env_.engine->ownUser();
    if (own.empty()) return;
    const auto item = env_.engine->getRosterItem(own);
    if (item && presenceHasType(*item, dazererkit::RosterDataModel::SubscriptionType::outgoingSubscribed)) return;
    listAndSubscribe(own, own);
}

// The roster entry is made before the subscription request that refers to the same user and name.
void VelistoMessageHandler::listAndSubscribe(const std::string& user, const std::string& name) {
    env_.engine->addToRoster(user, name);
    env_.engine->subscribeToRoster(user, name, subscriptionMessage());
}

void VelistoMessageHandler::observeKurzwahlen() {
    if (!env_.kurzwahlen) return;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    auto token = env_.kurzwahlen->subscribe(
        [weak](const std::optional<std::vector<std::shared_ptr<framework::Kurzwahl>>>& list) {
            auto self = weak.lock();
            if (!self || !list) return;
            // The list is copied because the reference is only good during the callback, while the
            // work runs five seconds later. Each published list schedules its own run;
            // rosterCheckedUsers keeps later runs from repeating the work.
            self->afterSeconds(5.0, [weak, entries = *list] {
                if (auto s = weak.lock()) s->synchronize(entries);
            });
        });
    // The mutex guards just the token. It is taken after subscribe has returned, so a callback
    // fired from within subscribe does not run under it.
    std::lock_guard lock(kurzwahlMutex_);
    kurzwahlObservationToken_ = std::move(token);
}

void VelistoMessageHandler::synchronize(const std::vector<std::shared_ptr<framework::Kurzwahl>>& kurzwahlen) {
    using Kind = dazererkit::RosterDataModel::SubscriptionType;
    for (const auto& entry : kurzwahlen) {
        if (!entry) continue;
        const auto address = entry->imUser();
        if (!address) continue;
        if (rosterCheckedUsers().contains(*address)) {
            log().verbose("Will not Check " + *address + " againt for roster");
            continue;
        }
        // Marked before the roster is asked: whatever comes of the steps below, this address is
        // skipped for the rest of the process.
        rosterCheckedUsers().insert(*address);
        const auto item = env_.engine->getRosterItem(*address);
        if (!item) {
            // An unlisted address is only listed and subscribed to here; the acknowledgement
            // further down is for addresses that already had an entry.
            listAndSubscribe(*address, entry->name());
            log().info("Not listetd to " + *address + " Will list and Will Subcribe.");
            continue;
        }
        if (presenceHasType(*item, Kind::outgoingSubscribed)) {
            log().info("Subscriped to " + *address);
        } else {
            log().info("Not Subcribed to " + *address + " Will Subcribe");
            env_.engine->subscribeToRoster(*address, entry->name(), subscriptionMessage());
        }
        // Read afresh because the subscription just sent may have changed the entry. An entry that
        // has vanished is acknowledged too.
        const auto again = env_.engine->getRosterItem(*address);
        if (again && presenceHasType(*again, Kind::incomingSubscribed)) continue;
        log().info("Will ack " + *address);
        acceptSubscription(*address);
    }
}

void VelistoMessageHandler::updateOwnPEPStateIfNeeded(bool publish) {
    if (env_.ownPresenceCheck) env_.ownPresenceCheck(publish);
}

}  // namespace app
