#pragma once
// The JSON notifications of the XMPP client: roster list, subscription
// request and presence descriptor. Compact, keys in ascending order; peer
// texts that are not valid UTF-8 are written with replacement characters.
#include <memory>
#include <string>

#include <gloox/presence.h>
#include <gloox/rosteritem.h>
#include <gloox/rosterlistener.h>
#include <nlohmann/json.hpp>

namespace duzi {

std::string compactJson(const nlohmann::json& json);
void fillRosterItemJson(nlohmann::json& out, const gloox::RosterItem& item);
std::string rosterListJson(const gloox::Roster& roster);
std::string subscriptionRequestJson(const gloox::JID& jid, const std::string& message);
std::unique_ptr<std::string> createPresenceDescriptor(const gloox::Presence& presence);

} // namespace duzi
