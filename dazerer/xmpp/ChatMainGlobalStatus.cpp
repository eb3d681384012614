// The user's global status on PEP: one item "Global Status" holding a
// "List" of the owner, the chosen, automatic and phone statuses. A store
// rewrites the whole item from a load that succeeded, so the parts not
// being stored are kept.
#include <gloox/presence.h>
#include <gloox/rostermanager.h>
#include <gloox/tag.h>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/Logger.h"
#include "dazerer/XmppConstants.h"
#include "dazerer/util/Base64.h"

namespace duzi {

namespace {

// Counted in bytes before encoding. Base64 turns each started group of 3 bytes into 4 characters,
// so 512 bytes become 171 * 4 = 684 characters, which fit the 1023 byte buffer in statusText.
// Raising the limit means checking that buffer too.
constexpr size_t MAX_STORED_STATUS_TEXT = 512;

// Indexed by the status number: 1 is Available, 2 Away and 3 DND. Slot 0 only fills the place of
// the unknown status, so the range 1 to 3 must be checked before indexing.
const gloox::Presence::PresenceType statusMap[] = {gloox::Presence::Error, gloox::Presence::Available,
                                                   gloox::Presence::Away, gloox::Presence::DND};

// Failures travel in the same structure as a loaded status, with the code in "status" and the text
// in "statusMessage". Callers must look at the status before they use the message as the user's
// own text.
std::unique_ptr<GlobalStatusData_> failedStatus(int32_t code, const char* text)
{
    auto data = std::make_unique<GlobalStatusData_>();
    data->status = code;
    *data->statusMessage = text;
    return data;
}

std::string statusText(const std::string& message)
{
    const size_t length = std::min(message.size(), MAX_STORED_STATUS_TEXT);
    char text[1023] = {};
    const size_t written = b64Encode(reinterpret_cast<const uint8_t*>(message.data()), length, text, sizeof(text));
    return std::string(text, written);
}

// The new element is owned by the list. The returned pointer is only for adding more attributes or
// text.
gloox::Tag* statusElement(gloox::Tag* list, const char* name, int32_t status)
{
    auto* element = new gloox::Tag(list, name);
    element->setXmlns(GLOBAL_STATUS_PEP_NS);
    element->addAttribute("status", std::to_string(status));
    return element;
}

// The name written here is what loadGlobalStatusPep later compares with the bare address it was
// asked for.
void statusOwner(gloox::Tag* list, const std::string& ownerJid)
{
    auto* owner = new gloox::Tag(list, "Owner");
    owner->setXmlns(GLOBAL_STATUS_PEP_NS);
    owner->addAttribute("name", ownerJid);
}

void globalStatusItem(gloox::Tag* list, const GlobalStatusData_& data)
{
    statusElement(list, "GlobalStatus", data.status)->setCData(statusText(*data.statusMessage));
}

void autoStatusItem(gloox::Tag* list, const GlobalStatusData_& data)
{
    auto* element = statusElement(list, "AutoStatus", data.autoStatus);
    element->addAttribute("validUntil", std::to_string(static_cast<uint64_t>(data.autoValidUntil)));
    element->setCData(statusText(*data.autoMessage));
}

// The phone status has a validity time but no text, unlike the automatic status.
void phoneStatusItem(gloox::Tag* list, const GlobalStatusData_& data)
{
    auto* element = statusElement(list, "PhoneStatus", data.phoneStatus);
    element->addAttribute("validUntil", std::to_string(static_cast<uint64_t>(data.phoneValidUntil)));
}

} // namespace

// Callers see a single code for each failure; the stanza error itself goes only into the health
// status.
int ChatMainImpl::checkCreateStatusNode(const std::string&)
{
    if (auto error = ensurePepNode(GLOBAL_STATUS_PEP_NS)) {
        createAndSendHealthStatus(HEALTH_CODE_STATUS_NODE, GENERIC_ERROR, "Creation of global status node failed.",
                                  getStanzaErrorName(error->error()), getStanzaErrorTypeName(error->type()));
        return CORRUPT_DATA;
    }
    return SUCCESS;
}

// Does not return null: a failed load comes back as a failedStatus object. With updateOwnPresence
// set and the user's own address given, a changed status is also remembered and sent out as
// presence.
std::unique_ptr<GlobalStatusData_> ChatMainImpl::loadGlobalStatusPep(const std::string& user, bool updateOwnPresence)
{
    LOGGER(DEBUGGING, "loadGlobalStatusPep", " --> ", user);
    const gloox::JID jid(user);
    if (onReceiveThread()) {
        LOGGER(WARNING, "loadGlobalStatusPep", failureText);
        return failedStatus(WRONG_THREAD, PEP_WRONG_THREAD);
    }
    if (!jid) {
        LOGGER(WARNING, "loadGlobalStatusPep", failureText);
        return failedStatus(PEP_INVALID_JID, PEP_INVALID_JID_MESSAGE);
    }
    if (getServerConnectionState() != CONNECTED) {
        LOGGER(WARNING, "loadGlobalStatusPep", failureText);
        return failedStatus(NOT_CONNECTED, PEP_NOT_CONNECTED);
    }
    const bool own = jid.bare() == gloox::JID(jidName).bare();
    // The own status is always readable; prosody keeps no self roster item.
    if (!own) {
        GlooxGuard gloox(glooxLock_);
        const gloox::RosterItem* item = client ? client->rosterManager()->getRosterItem(jid.bareJID()) : nullptr;
        // A contact without a roster item is handled as having no subscription and is refused by
        // the same test.
        const auto s10n = item != nullptr ? item->subscription() : gloox::S10nNone;
        if (s10n != gloox::S10nBoth && s10n != gloox::S10nTo && s10n != gloox::S10nToIn) {
            return failedStatus(NOT_IN_ROSTER, PEP_NOT_IN_ROSTER);
        }
    }
    auto result = requestPepItems(jid.bareJID(), GLOBAL_STATUS_PEP_NS);
    if (result->error) {
        // Having no status yet is normal, so no health status is raised. storeGlobalStatusPep
        // depends on this separate code to tell a first store from a failed load.
        if (result->error->error() == gloox::StanzaErrorItemNotFound) {
            return failedStatus(PEP_STATUS_ITEM_NOT_FOUND, PEP_ITEM_NOT_FOUND);
        }
        createAndSendHealthStatus(HEALTH_CODE_STATUS_READ, GENERIC_ERROR, PEP_READ_ERROR,
                                  getStanzaErrorName(result->error->error()),
                                  getStanzaErrorTypeName(result->error->type()));
        return failedStatus(GENERIC_PEP_ERROR, PEP_READ_ERROR);
    }
    auto loaded = result->globalStatus ? std::move(result->globalStatus) : std::make_unique<GlobalStatusData_>();
    // An item that names another owner is rejected, for example one read from a@host that names
    // b@host. An item without an owner is accepted.
    if (!loaded->owner->empty() && *loaded->owner != jid.bare()) {
        return failedStatus(PEP_JID_MISSMATCH, PEP_ADDRESS_MISMATCH);
    }
    if (updateOwnPresence && own) {
        std::lock_guard<std::mutex> guard(globalStatusLock_);
        // Comparing with the remembered values keeps repeated loads of an unchanged status from
        // sending the same presence again.
        if (loaded->status != globalStatusData->status || *loaded->statusMessage != *globalStatusData->statusMessage) {
            LOGGER(DEBUGGING, "PEP status changed, trigger presence change");
            globalStatusData->status = loaded->status;
            *globalStatusData->statusMessage = *loaded->statusMessage;
            // Unknown (0) or unlisted statuses are remembered but not sent:
            // a presence of type error is no status.
            if (loaded->status >= 1 && loaded->status <= 3) {
                gloox::Presence presence(statusMap[loaded->status], gloox::JID(), *loaded->statusMessage, 0);
                // The gloox lock is taken while globalStatusLock_ is still held. Code that needs
                // both must keep this order, or two threads can block each other.
                GlooxGuard gloox(glooxLock_);
                if (client) {
                    client->send(presence);
                }
            }
        }
    }
    LOGGER(DEBUGGING, "loadGlobalStatusPep", " <--");
    return loaded;
}

// Changes one of the three statuses: it loads the current item, replaces the chosen part,
// recreates the node, publishes everything and sends the presence last.
int ChatMainImpl::storeGlobalStatusPep(WhatToStore what, int status, const std::string& message,
                                       long long validUntil)
{
    LOGGER(DEBUGGING, "storeGlobalStatusPep", " -->");
    // The range applies to all three kinds of status and also keeps the index into statusMap valid
    // at the end.
    if (status < 1 || status > 3) {
        return CORRUPT_DATA;
    }
    if (onReceiveThread() || getServerConnectionState() != CONNECTED) {
        LOGGER(WARNING, "storeGlobalStatusPep", failureText);
        return WRONG_THREAD;
    }
    const gloox::JID own = gloox::JID(jidName).bareJID();
    // With false, this load leaves the remembered status alone and sends no presence, so the old
    // status is not announced just before the new one.
    auto data = loadGlobalStatusPep(own.bare(), false);
    // Other load errors stop here, before the node is deleted, because the parts to be kept are
    // unknown. Item-not-found goes on with an object whose automatic and phone parts were not
    // loaded.
    if (data->status < 0 && data->status != PEP_STATUS_ITEM_NOT_FOUND) {
        LOGGER(WARNING, "Will not write PEP State. could not load current ", data->status);
        return data->status;
    }
    switch (what) {
    case CHOSEN_STATUS:
        data->status = status;
        *data->statusMessage = message;
        break;
    case AUTO_STATUS:
        data->autoStatus = status;
        *data->autoMessage = message;
        data->autoValidUntil = validUntil;
        break;
    case PHONE_STATUS:
        data->phoneStatus = status;
        data->phoneValidUntil = validUntil;
        break;
    }
    // Happens when an automatic or phone status is stored first. After a load that found no item,
    // the message still holds the error text from failedStatus, so it is cleared; otherwise that
    // text would be published as the user's message.
    if (data->status == 0 || data->status == PEP_STATUS_ITEM_NOT_FOUND) {
        LOGGER(WARNING, "Could not load PEP Status, we try to write a Phone or Auto Status. Will set Online for Status.");
        data->status = 1;
        data->statusMessage->clear();
    }
    // The answer does not matter: the node may not exist yet.
    pepRequest([&](gloox::PubSub::Manager& manager) { return manager.deleteNode(own, GLOBAL_STATUS_PEP_NS, this); });
    // The node was asked to be deleted just before, so it has to exist again before the item is
    // published.
    if (const int created = checkCreateStatusNode(own.bare()); created != SUCCESS) {
        return created;
    }
    auto* list = new gloox::Tag("List");
    statusOwner(list, own.bare());
    globalStatusItem(list, *data);
    autoStatusItem(list, *data);
    phoneStatusItem(list, *data);
    auto result = publishPepItem(own, GLOBAL_STATUS_PEP_NS, "Global Status", list);
    if (result->error) {
        const int code = result->error->error() == gloox::StanzaErrorItemNotFound ? DATA_MISSING : GENERIC_ERROR;
        createAndSendHealthStatus(HEALTH_CODE_STATUS_CREATE, code, "Failed to create/update global status code.",
                                  getStanzaErrorName(result->error->error()),
                                  getStanzaErrorTypeName(result->error->type()));
        return code;
    }
    // Sent only after the publish succeeded. It carries the status and message passed in, also for
    // an automatic or phone status, and not the chosen status kept in the item. The empty address
    // makes it a broadcast.
    gloox::Presence presence(statusMap[status], gloox::JID(), message, 0);
    {
        GlooxGuard gloox(glooxLock_);
        if (client) {
            client->send(presence);
        }
    }
    LOGGER(DEBUGGING, "storeGlobalStatusPep", " <--");
    return SUCCESS;
}

} // namespace duzi
