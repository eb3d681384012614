/*
 * Turns gloox's roster, subscription and presence objects into JSON text. Each notification is an
 * object with one outer key that names its kind, and all of them end in compactJson. Full
 * addresses lose LIMITED_MODE_POSTFIX first, while bare ones are written as gloox gives them.
 */
#include "XmppJson.h"

#include <gloox/capabilities.h>

#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

namespace {
std::string withoutLimitedPostfix(const std::string& jid)
{
    return *Utilities::removePostFix(jid, LIMITED_MODE_POSTFIX);
}
} // namespace

std::string compactJson(const nlohmann::json& json)
{
    // An indent of -1 keeps the text on one line, and `false` leaves non-ASCII characters
    // unescaped. The default error handler would throw on invalid UTF-8, which a peer can send.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void fillRosterItemJson(nlohmann::json& out, const gloox::RosterItem& item)
{
    out[ADDRESS] = item.jidJID().bare();
    out[ADDRESS_FULL] = withoutLimitedPostfix(item.jidJID().full());
    out[SUBS_NAME] = item.name();
    out[SUBS_TYPE] = static_cast<int>(item.subscription());
    // Created as an array up front, so that an item without groups gives [] and not null; the same
    // holds for the resources below and for the items of an empty roster.
    nlohmann::json groups = nlohmann::json::array();
    for (const auto& group : item.groups()) {
        groups.push_back(group);
    }
    out[SUBS_GROUP] = std::move(groups);
    nlohmann::json resources = nlohmann::json::array();
    for (const auto& [name, resource] : item.resources()) {
        resources.push_back(name);
    }
    out[SUBS_RES] = std::move(resources);
}

std::string rosterListJson(const gloox::Roster& roster)
{
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [jid, item] : roster) {
        nlohmann::json entry = nlohmann::json::object();
        fillRosterItemJson(entry, *item);
        items.push_back(std::move(entry));
    }
    nlohmann::json list;
    list[ST_ROSTER_LIST][SUBS_ROSTER_DATA] = std::move(items);
    return compactJson(list);
}

std::string subscriptionRequestJson(const gloox::JID& jid, const std::string& message)
{
    nlohmann::json request;
    request[ST_SUBS_REQUEST][ADDRESS] = jid.bare();
    request[ST_SUBS_REQUEST][ADDRESS_FULL] = withoutLimitedPostfix(jid.full());
    request[ST_SUBS_REQUEST][SUBS_MSG] = message;
    return compactJson(request);
}

std::unique_ptr<std::string> createPresenceDescriptor(const gloox::Presence& presence)
{
    nlohmann::json inner;
    inner[ADDRESS] = presence.from().bare();
    inner[ADDRESS_FULL] = withoutLimitedPostfix(presence.from().full());
    inner[ST_PRESENCE_TYPE] = static_cast<int>(presence.subtype());
    inner[STATUS] = presence.status();
    // Without capabilities both keys are absent, not empty.
    if (const gloox::Capabilities* caps = presence.capabilities(); caps != nullptr) {
        inner[ST_PRESENCE_NODE] = caps->node();
        inner[ST_PRESENCE_VER] = caps->ver();
    }
    nlohmann::json descriptor;
    descriptor[ST_PRESENCE] = std::move(inner);
    return std::make_unique<std::string>(compactJson(descriptor));
}

} // namespace duzi
