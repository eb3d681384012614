// Service discovery queries and incoming presence of the XMPP client.
#include <gloox/disco.h>

#include "XmppJson.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/Logger.h"

namespace duzi {

// Makes the asynchronous disco calls look synchronous: it registers a context id, sends the query
// and waits until one of the handlers below delivers under that id. Null stands for each kind of
// failure, so callers cannot see the cause.
std::unique_ptr<std::list<std::string>> ChatMainImpl::discoQuery(const char* operation, const gloox::JID& to,
                                                                 bool items)
{
    if (!usable(operation, nullptr)) {
        return nullptr;
    }
    std::string id;
    {
        GlooxGuard gloox(glooxLock_);
        if (!client) {
            return nullptr;
        }
        // The id is registered before the query goes out, because deliverDiscoResult drops answers
        // whose id it does not know.
        const int context = requests_.createAndInsertContextId(id);
        if (items) {
            client->disco()->getDiscoItems(to, "", this, context);
        } else {
            client->disco()->getDiscoInfo(to, "", this, context);
        }
    }
    // The wait starts after the guard's block has ended, so other threads can use the client in
    // the meantime.
    auto result = requests_.waitForResult(id);
    if (result->error) {
        return nullptr;
    }
    return std::move(result->nameList);
}

std::unique_ptr<std::list<std::string>> ChatMainImpl::getDiscoInfo(const std::string& jid)
{
    // The address is asked as given, including a resource, whereas getDiscoItems reduces it to the
    // bare address.
    return discoQuery("getDiscoInfo", gloox::JID(jid), false);
}

std::unique_ptr<std::list<std::string>> ChatMainImpl::getDiscoItems(const std::string& jid)
{
    return discoItemsOf(gloox::JID(jid).bareJID());
}

std::unique_ptr<std::list<std::string>> ChatMainImpl::discoItemsOf(const gloox::JID& bare)
{
    LOGGER(DEBUGGING, "getDiscoItems", " --> ", bare.bare());
    return discoQuery("getDiscoItems", bare, true);
}

void ChatMainImpl::deliverDiscoResult(int context, std::unique_ptr<GlooxCallbackResult> result)
{
    // Only a registered id is stored and wakes the waiters; others are dropped.
    const std::string id = std::to_string(context);
    if (requests_.hasInProgressMap(id)) {
        requests_.deliver(id, std::move(result));
    }
}

void ChatMainImpl::handleDiscoInfo(const gloox::JID&, const gloox::Disco::Info& info, int context)
{
    LOGGER(DEBUGGING, "handleDiscoInfo", " -->");
    auto result = GlooxCallbackResult::ready();
    // The features are copied because the info object is gloox's and the waiting thread reads the
    // names after this callback has returned.
    result->nameList = std::make_unique<std::list<std::string>>(info.features().begin(), info.features().end());
    deliverDiscoResult(context, std::move(result));
    LOGGER(DEBUGGING, "handleDiscoInfo", " <--");
}

void ChatMainImpl::handleDiscoItems(const gloox::JID&, const gloox::Disco::Items& items, int context)
{
    LOGGER(DEBUGGING, "handleDiscoItems", " -->");
    auto result = GlooxCallbackResult::ready();
    result->nameList = std::make_unique<std::list<std::string>>();
    for (const gloox::Disco::Item* item : items.items()) {
        // Only the node names are kept, as checkForDeviceListEntry compares nodes and not
        // addresses or display names.
        result->nameList->push_back(item->node());
    }
    deliverDiscoResult(context, std::move(result));
    LOGGER(DEBUGGING, "handleDiscoItems", " <--");
}

void ChatMainImpl::handleDiscoError(const gloox::JID&, const gloox::Error* error, int context)
{
    // A result is delivered even when gloox passes no error object, so the waiter still wakes. Its
    // name list is then null, and discoQuery returns null as it does for an error.
    auto result = GlooxCallbackResult::ready();
    if (error != nullptr) {
        const std::string name = getStanzaErrorName(error->error());
        LOGGER(DEBUGGING, "handleDiscoError", " --> ", name);
        createAndSendHealthStatus(HEALTH_CODE_DISCO_ERROR, GENERIC_ERROR, "Handle Disco error.", name,
                                  getStanzaErrorTypeName(error->type()));
        result->error = std::make_unique<gloox::Error>(error->type(), error->error());
    }
    deliverDiscoResult(context, std::move(result));
}

void ChatMainImpl::handlePresence(const gloox::Presence& presence)
{
    LOGGER(DEBUGGING, "handlePresence", " -->", presence.from().full(), ": ", showString(presence.subtype()));
    // The descriptor is built only when there is a transport to receive it; otherwise the presence
    // is just logged.
    if (transport != nullptr) {
        notifyTransport(*createPresenceDescriptor(presence));
    }
    LOGGER(DEBUGGING, "handlePresence", " <--");
}

} // namespace duzi
