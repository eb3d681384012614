// Roster and presence subscriptions of the XMPP client. The roster manager
// belongs to the current gloox client; it is used under the gloox lock.
#include <gloox/rostermanager.h>

#include "XmppJson.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/Logger.h"

namespace duzi {

namespace {
gloox::StringList groupList(const std::unique_ptr<std::list<std::string>>& groups)
{
    return groups ? gloox::StringList(groups->begin(), groups->end()) : gloox::StringList();
}
} // namespace

void ChatMainImpl::changeRoster(const char* operation, const std::string& jid,
                                const std::function<void(gloox::RosterManager&, const gloox::JID&)>& change)
{
    const gloox::JID contact(jid);
    if (!usable(operation, &contact)) {
        return;
    }
    GlooxGuard gloox(glooxLock_);
    if (client) {
        change(*client->rosterManager(), contact);
    }
}

void ChatMainImpl::subscribeToRoster(const std::string& jid, const std::string& name,
                                     std::unique_ptr<std::list<std::string>> groups, const std::string& message)
{
    changeRoster("subscribeToRoster", jid, [&](gloox::RosterManager& roster, const gloox::JID& contact) {
        roster.subscribe(contact, name, groupList(groups), message);
    });
}

void ChatMainImpl::synchronizeRoster()
{
    if (!usable("synchronizeRoster", nullptr)) {
        return;
    }
    GlooxGuard gloox(glooxLock_);
    if (client) {
        client->rosterManager()->synchronize();
    }
}

void ChatMainImpl::addToRoster(const std::string& jid, const std::string& name,
                               std::unique_ptr<std::list<std::string>> groups)
{
    changeRoster("addToRoster", jid, [&](gloox::RosterManager& roster, const gloox::JID& contact) {
        roster.add(contact, name, groupList(groups));
    });
}

void ChatMainImpl::unsubscribeFromRoster(const std::string& jid, const std::string& message)
{
    changeRoster("unsubscribeFromRoster", jid, [&](gloox::RosterManager& roster, const gloox::JID& contact) {
        roster.unsubscribe(contact, message);
    });
}

void ChatMainImpl::cancelFromRoster(const std::string& jid, const std::string& message)
{
    changeRoster("cancelFromRoster", jid,
                 [&](gloox::RosterManager& roster, const gloox::JID& contact) { roster.cancel(contact, message); });
}

void ChatMainImpl::removeFromRoster(const std::string& jid)
{
    changeRoster("removeFromRoster", jid,
                 [](gloox::RosterManager& roster, const gloox::JID& contact) { roster.remove(contact); });
}

void ChatMainImpl::ackSubscriptionRequest(const std::string& jid, bool accept)
{
    LOGGER(DEBUGGING, "ackSubscriptionRequest", " -->");
    changeRoster("ackSubscriptionRequest", jid, [accept](gloox::RosterManager& roster, const gloox::JID& contact) {
        roster.ackSubscriptionRequest(contact, accept);
    });
    LOGGER(DEBUGGING, "ackSubscriptionRequest", " <--");
}

std::unique_ptr<std::string> ChatMainImpl::getRosterItem(const std::string& jid)
{
    LOGGER(DEBUGGING, "getRosterItem", " -->");
    const gloox::JID contact(jid);
    if (!usable("getRosterItem", &contact)) {
        return nullptr;
    }
    GlooxGuard gloox(glooxLock_);
    const gloox::RosterItem* item = client ? client->rosterManager()->getRosterItem(contact) : nullptr;
    if (item == nullptr) {
        return nullptr;
    }
    nlohmann::json json = nlohmann::json::object();
    fillRosterItemJson(json, *item);
    LOGGER(DEBUGGING, "getRosterItem", " <--");
    return std::make_unique<std::string>(compactJson(json));
}

std::unique_ptr<std::list<std::unique_ptr<std::string>>> ChatMainImpl::getRosterListNames()
{
    auto names = std::make_unique<std::list<std::unique_ptr<std::string>>>();
    GlooxGuard gloox(glooxLock_);
    if (!client) {
        return names;
    }
    for (const auto& [jid, item] : *client->rosterManager()->roster()) {
        names->push_back(std::make_unique<std::string>(item->jidJID().bare()));
    }
    return names;
}

int ChatMainImpl::checkAndSetOwnRosterEntry()
{
    const gloox::JID own(getJidName());
    if (!usable("checkAndSetOwnRosterEntry", &own)) {
        return GENERIC_ERROR;
    }
    GlooxGuard gloox(glooxLock_);
    if (!client) {
        return GENERIC_ERROR;
    }
    gloox::RosterManager* roster = client->rosterManager();
    if (roster->getRosterItem(own.bareJID()) != nullptr) {
        LOGGER(DEBUGGING, "checkAndSetOwnRosterEntry", " <-- Own item exists");
        return SUCCESS;
    }
    roster->add(own.bareJID(), own.username(), gloox::StringList());
    roster->subscribe(own.bareJID(), own.username(), gloox::StringList(), "Self subscription");
    return SUCCESS;
}

void ChatMainImpl::handleRoster(const gloox::Roster& roster)
{
    LOGGER(DEBUGGING, "handleRoster", " -->");
    notifyTransport(rosterListJson(roster));
    LOGGER(DEBUGGING, "handleRoster", " <--");
}

bool ChatMainImpl::handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg)
{
    if (jid.bare() == gloox::JID(getJidName()).bare()) {
        // The own self subscription: accepted without asking anybody.
        GlooxGuard gloox(glooxLock_);
        if (client) {
            client->rosterManager()->ackSubscriptionRequest(jid.bareJID(), true);
        }
        return false;
    }
    notifyTransport(subscriptionRequestJson(jid, msg));
    return false;
}

void ChatMainImpl::handleItemAdded(const gloox::JID& jid)
{
    LOGGER(INFO, "handleItemAdded", " Handle roster item added, jid: ", jid.bare());
}

void ChatMainImpl::handleItemSubscribed(const gloox::JID& jid)
{
    LOGGER(INFO, "handleItemSubscribed", " Handle roster item subscribed, jid: ", jid.bare());
}

void ChatMainImpl::handleItemRemoved(const gloox::JID& jid)
{
    LOGGER(INFO, "handleItemRemoved", " Handle roster item removed, jid: ", jid.bare());
}

void ChatMainImpl::handleItemUpdated(const gloox::JID& jid)
{
    LOGGER(INFO, "handleItemUpdated", " Handle roster item updated, jid: ", jid.bare());
}

void ChatMainImpl::handleItemUnsubscribed(const gloox::JID& jid)
{
    LOGGER(INFO, "handleItemUnsubscribed", " Handle roster item unsubscribed, jid: ", jid.bare());
}

bool ChatMainImpl::handleUnsubscriptionRequest(const gloox::JID&, const std::string&)
{
    return false;
}

// Presence is reported by handlePresence; these only exist for the roster.
void ChatMainImpl::handleRosterPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                                        const std::string&)
{
}
void ChatMainImpl::handleSelfPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                                      const std::string&)
{
}
void ChatMainImpl::handleNonrosterPresence(const gloox::Presence&) {}
void ChatMainImpl::handleRosterError(const gloox::IQ&) {}

} // namespace duzi
