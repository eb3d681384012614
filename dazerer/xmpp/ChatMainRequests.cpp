// Tracked requests of the XMPP client: the IQ callbacks, message carbons,
// the archive query and the creation of configured PEP nodes; the gloox log
// and chat-state callbacks.
#include <gloox/carbons.h>
#include <gloox/dataform.h>

#include "ClientProcessState.h"
#include "PepItemParser.h"
#include "PepItemsQuery.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/GoodRandom.h"
#include "dazerer/Logger.h"
#include "dazerer/util/Hex.h"
#include "dazerer/Xep0313Extension.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

namespace {
// A bound on the pages of one archive query (50 messages a page at most).
constexpr int MAX_ARCHIVE_PAGES = 2000;
// Marks the IQs of requestPepItems, so handleIqID can tell their answers from those of the carbon
// and archive requests. It must differ from the 815 and 816 used there.
constexpr int PEP_ITEMS_CONTEXT = 817;

// 16 random bytes become 32 hex digits. The buffer has no room for a terminator, so the string is
// built with an explicit length.
std::string randomQueryId()
{
    uint8_t random[16] = {};
    GoodRandom::getRandomData(random, sizeof(random));
    char text[2 * sizeof(random)] = {};
    bin2hex(random, sizeof(random), text);
    return std::string(text, sizeof(text));
}

// Used when nothing left the client. No id was registered, so there is nothing to wait for, and
// callers handle it like an error from the server.
std::unique_ptr<GlooxCallbackResult> notSent()
{
    return GlooxCallbackResult::failed(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorRemoteServerNotFound);
}

// Copies type and condition, because the gloox error belongs to the stanza being handled and does
// not outlive the callback. Any text in it is not carried over.
std::unique_ptr<GlooxCallbackResult> resultFrom(const gloox::Error* error)
{
    auto result = GlooxCallbackResult::ready();
    if (error != nullptr) {
        result->error = std::make_unique<gloox::Error>(error->type(), error->error());
    }
    return result;
}
} // namespace

// Sends a set IQ without a recipient, which addresses the user's own account, and blocks until the
// answer is delivered under the same id. fill runs while the gloox lock is held and should only
// add extensions. Callers must not be on the receive thread.
std::unique_ptr<GlooxCallbackResult> ChatMainImpl::sendTrackedIq(const std::function<void(gloox::IQ&)>& fill,
                                                                 int context)
{
    std::string id;
    {
        // Registered before the gloox lock is released: the receive thread
        // cannot dispatch the answer before the id is known.
        GlooxGuard gloox(glooxLock_);
        if (!client) {
            return notSent();
        }
        gloox::IQ iq(gloox::IQ::Set, gloox::JID(), client->getID());
        fill(iq);
        id = iq.id();
        requests_.addIdInProgress(id);
        // The context comes back unchanged in handleIqID, which is the callback for the answer.
        client->send(iq, this, context);
    }
    // Waits after the guard has gone out of scope. Holding the gloox lock here would keep the
    // receive thread from dispatching the very answer awaited.
    return requests_.waitForResult(id);
}

// Blocks for the server's answer, so it belongs on a thread other than the receive thread. Later
// copies arrive in handleMessage.
bool ChatMainImpl::enableCarbonCopy()
{
    auto result = sendTrackedIq([](gloox::IQ& iq) { iq.addExtension(new gloox::Carbons(gloox::Carbons::Enable)); },
                                815);
    if (!result->error) {
        return true;
    }
    createAndSendHealthStatus(HEALTH_CODE_CARBON_COPY, GENERIC_ERROR, "Enable carbon copy failed.",
                              getStanzaErrorName(result->error->error()),
                              getStanzaErrorTypeName(result->error->type()));
    return false;
}

// Fetches the archive page by page. The messages themselves reach the application through
// handleMessage while this call waits; the return value only says whether the last page was
// reached. After false, messages of earlier pages have already been delivered.
bool ChatMainImpl::queryMessages(int64_t sinceMs)
{
    const int state = getServerConnectionState();
    // Compares by order, so a state numbered above CONNECTED passes as well, unlike in usable.
    if (state < CONNECTED) {
        LOGGER(ERROR, "Error: failed to query messages: not connected to server: ", state);
        return false;
    }
    if (onReceiveThread()) {
        LOGGER(WARNING, "queryMessages", failureText);
        return false;
    }
    // A random name per query: results are taken only while it is open, so
    // nobody else can slip messages in as archived ones.
    const std::string queryId = randomQueryId();
    {
        std::lock_guard<std::mutex> guard(archiveLock_);
        // Opened before the first request goes out, since results can arrive before the answer to
        // the query and would be dropped as belonging to no open query.
        openArchiveQueries_.insert(queryId);
    }
    bool accepted = false;
    std::string after;
    // The first page is asked for with an empty after. If its answer names "x" as the last id, the
    // second page starts after "x", and so on until an answer is complete. At 50 messages a page
    // the bound allows 100000; reaching it leaves accepted false.
    for (int page = 0; page < MAX_ARCHIVE_PAGES; ++page) {
        auto result = sendTrackedIq(
            [&](gloox::IQ& iq) { Xep0313Extension::prepareMessageQuery(sinceMs, queryId, after, iq); }, 816);
        if (result->error) {
            createAndSendHealthStatus(HEALTH_CODE_QUERY_MSG, GENERIC_ERROR, "Failed to query messages.",
                                      getStanzaErrorName(result->error->error()),
                                      getStanzaErrorTypeName(result->error->type()));
            break;
        }
        // The results of a page come before its answer: all are in.
        if (result->archiveComplete || result->archiveLast.empty()) {
            accepted = true;
            break;
        }
        // The same last id twice would fetch the same page again until the page bound, so the
        // query stops as failed.
        if (result->archiveLast == after) {
            LOGGER(ERROR, "queryMessages", " archive paging does not advance");
            break;
        }
        after = result->archiveLast;
    }
    if (!accepted) {
        LOGGER(ERROR, "queryMessages", " archive query not completed");
    }
    // Both outcomes come through here, so the id never stays open. The guard holds until the
    // return.
    std::lock_guard<std::mutex> guard(archiveLock_);
    openArchiveQueries_.erase(queryId);
    return accepted;
}

// Called on the way of a received message while queryMessages changes the set from another thread,
// hence the lock.
bool ChatMainImpl::archiveQueryOpen(const std::string& queryId)
{
    std::lock_guard<std::mutex> guard(archiveLock_);
    return openArchiveQueries_.count(queryId) != 0;
}

// Counterpart of sendTrackedIq for operations of the gloox manager, which picks the id itself.
// send runs once at most, under the gloox lock and before this returns, so it may capture the
// caller's locals by reference. The matching manager callback has to deliver a result for the id.
std::unique_ptr<GlooxCallbackResult> ChatMainImpl::pepRequest(
    const std::function<std::string(gloox::PubSub::Manager&)>& send)
{
    std::string id;
    {
        // Registered before the gloox lock is released: the receive thread
        // cannot dispatch the answer before the id is known.
        GlooxGuard gloox(glooxLock_);
        if (!pubSubManager) {
            return notSent();
        }
        id = send(*pubSubManager);
        // The manager returns an empty id when it sent nothing. Registering it would start a wait
        // for an answer that cannot come.
        if (id.empty()) {
            return notSent();
        }
        requests_.addIdInProgress(id);
    }
    auto result = requests_.waitForResult(id);
    // Lets callers name the request in their log lines.
    result->requestId = id;
    return result;
}

// The payload passes to the item and must not be used by the caller afterwards. An empty service
// addresses the user's own account, as updateKeyBundle does. The answer arrives in
// handleItemPublication.
std::unique_ptr<GlooxCallbackResult> ChatMainImpl::publishPepItem(const gloox::JID& service, const std::string& node,
                                                                  const std::string& itemId, gloox::Tag* payload)
{
    auto* item = new gloox::PubSub::Item();
    item->setID(itemId);
    item->setPayload(payload);
    return pepRequest([&](gloox::PubSub::Manager& manager) {
        // gloox takes the items.
        gloox::PubSub::ItemList items{item};
        return manager.publishItem(service, node, items, nullptr, this);
    });
}

// Returns null on success and otherwise an error the caller owns. An existing node is an error
// here; ensurePepNode turns that case into success.
std::unique_ptr<gloox::Error> ChatMainImpl::createConfigurePepNode(const std::string& node)
{
    if (!usable("createConfigurePepNode", nullptr)) {
        return std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorRemoteServerNotFound);
    }
    // The node belongs to the account and not to one device, so the resource is cut off.
    const gloox::JID own = gloox::JID(jidName).bareJID();
    auto result = pepRequest([&](gloox::PubSub::Manager& manager) {
        auto* form = new gloox::DataForm(gloox::TypeSubmit, "PEP Node creation");
        // Persistent items stay on the server, so other devices can read them later while this one
        // is offline. The payload limit below is 15 * 1024 = 15360 bytes.
        form->addField(gloox::DataFormField::TypeBoolean, "pubsub#persist_items", "1");
        form->addField(gloox::DataFormField::TypeTextSingle, "pubsub#max_payload_size", "15360");
        return manager.createNode(own, node, form, this);
    });
    if (!result->error) {
        return nullptr;
    }
    return std::make_unique<gloox::Error>(result->error->type(), result->error->error());
}

// Makes creation repeatable. An existing node keeps the configuration it has, because the form is
// not applied to it again.
std::unique_ptr<gloox::Error> ChatMainImpl::ensurePepNode(const std::string& node)
{
    auto error = createConfigurePepNode(node);
    // Type and condition must both match; a conflict of another type is passed on as a failure.
    if (error && error->type() == gloox::StanzaErrorTypeCancel && error->error() == gloox::StanzaErrorConflict) {
        return nullptr;  // the node exists
    }
    return error;
}

// Turns the answer of an IQ sent by this class into a result and delivers it under the IQ's id,
// which ends the wait in sendTrackedIq or requestPepItems. Every path delivers something, so that
// the waiting thread is not left without a result.
void ChatMainImpl::handleIqID(const gloox::IQ& iq, int context)
{
    LOGGER(DEBUGGING, "handleIqID", "Got an IQ, type: ", iqTypeString(iq.subtype()), ", context: ", context);
    if (context == PEP_ITEMS_CONTEXT) {
        const auto* answer = iq.findExtension<PepItemsQuery>(ExtPepItems);
        const gloox::PubSub::ItemList none;
        std::unique_ptr<gloox::Error> failed;
        const gloox::Error* error = iq.error();
        // An error answer without an error element would otherwise look like an empty item list.
        // The substitute is owned by failed, which lives until itemsResult has copied it.
        if (iq.subtype() == gloox::IQ::Error && error == nullptr) {
            failed = std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
            error = failed.get();
        }
        requests_.deliver(iq.id(), itemsResult(iq.from(), answer ? answer->node() : std::string(),
                                               answer ? answer->items() : none, error));
        return;
    }
    // Answers to the carbon and archive requests. A plain result without further data counts as
    // success.
    auto result = GlooxCallbackResult::ready();
    if (iq.subtype() == gloox::IQ::Error) {
        // An error answer without an error element still failed.
        const gloox::Error* error = iq.error();
        result->error = error != nullptr
                            ? std::make_unique<gloox::Error>(error->type(), error->error())
                            : std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel,
                                                             gloox::StanzaErrorUndefinedCondition);
    } else if (const auto* fin = iq.findExtension<Xep0313Extension::Fin>(ExtXep0313Fin)) {
        // queryMessages reads these two to decide between the next page and the end.
        result->archiveComplete = fin->complete();
        result->archiveLast = fin->last();
    }
    requests_.deliver(iq.id(), std::move(result));
}

bool ChatMainImpl::handleIq(const gloox::IQ& iq)
{
    LOGGER(DEBUGGING, "handleIq", "Got an IQ stanza: ", iq.error() != nullptr ? "Error" : "No error");
    // True tells gloox that the stanza was handled, although it is only traced here.
    return true;
}

void ChatMainImpl::handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message)
{
    // A parse error quotes what the server sent: not for the log.
    if (logging::globalLogger().getLogLevel() >= logging::VERBOSE && message.rfind("parse error", 0) != 0) {
        LOGGER(VERBOSE, "level: ", level, ", area: ", area, ", ", message);
    }
}

// Chat states are traced and not passed to the transport.
void ChatMainImpl::handleChatState(const gloox::JID& from, gloox::ChatStateType state)
{
    LOGGER(DEBUGGING, "received state: ", state, " from: %s", from.full());
}

// Publish-subscribe answers. Results without payload are delivered here;
// item payloads are read with the PEP records.
void ChatMainImpl::deliverNodeResult(const char* operation, const std::string& id, const gloox::Error* error)
{
    LOGGER(DEBUGGING, operation, " --> ", id);
    // The error is copied before it is delivered, because the waiting thread reads the result
    // after this callback has returned. A false from deliver is only logged, since nobody is there
    // to take the result.
    if (requests_.deliver(id, resultFrom(error))) {
        LOGGER(DEBUGGING, operation, " <--");
    } else {
        LOGGER(DEBUGGING, operation, " <-- nothing");
    }
}

void ChatMainImpl::handleItems(const std::string& id, const gloox::JID& service, const std::string& node,
                               const gloox::PubSub::ItemList& itemList, const gloox::Error* error)
{
    requests_.deliver(id, itemsResult(service, node, itemList, error));
}

// Builds the result for an item request, shared by handleItems and the IQ path. A server error
// wins over everything, then the check for surplus items, and only then is the payload parsed by
// the kind of node. Callers must look at error before using any payload.
std::unique_ptr<GlooxCallbackResult> ChatMainImpl::itemsResult(const gloox::JID& service, const std::string& node,
                                                              const gloox::PubSub::ItemList& itemList,
                                                              const gloox::Error* error)
{
    LOGGER(DEBUGGING, "handleItems", "--> ", node, ", error: ", error != nullptr, ", JID: ", service.full());
    // The device list has one fixed node name. Bundle nodes end with a device id, so they are
    // matched by their beginning only.
    const bool deviceListNode = node == OMEMO_DEVICE_LIST_NS;
    const bool bundleNode = node.rfind(OMEMO_BUNDLE_NS, 0) == 0;
    auto result = GlooxCallbackResult::ready();
    if (error != nullptr) {
        LOGGER(INFO, "handleItems", " Node '", node, "' error: ", getStanzaErrorName(error->error()));
        result->error = std::make_unique<gloox::Error>(error->type(), error->error());
    } else if (itemList.size() > 1 && (deviceListNode || bundleNode)) {
        // Device list and bundle nodes may hold one item at most: two become a conflict, which
        // readKeyBundle reports as CORRUPT_DATA. Two items on the global status node are only
        // logged and still parsed.
        LOGGER(ERROR, "handleItems", " Node '", node,
               "' corrupt/conflicting, more than one entry. Actual size: ", itemList.size());
        result->error = std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorConflict);
    } else if (deviceListNode) {
        result->deviceList = parseOmemoDeviceList(itemList);
    } else if (node == GLOBAL_STATUS_PEP_NS) {
        if (itemList.size() > 1) {
            LOGGER(INFO, "Multiple entries in global status of user: ", service.full(),
                   ", number of items: ", itemList.size());
        }
        auto parsed = parseGlobalStatusList(itemList);
        if (!parsed.readable) {
            result->error =
                std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
        }
        // Moved even when the list was unreadable, in which case error is set as well.
        result->globalStatus = std::move(parsed.status);
    } else if (bundleNode) {
        // The parser gets its randomness as a function, so values are drawn from GoodRandom only
        // when it asks for them.
        auto parsed = parseOmemoKeyBundle(itemList, [] { return GoodRandom::getRandomFloat(0.0f, 1.0f); });
        if (!parsed.complete) {
            result->error =
                std::make_unique<gloox::Error>(gloox::StanzaErrorTypeCancel, gloox::StanzaErrorUndefinedCondition);
        }
        // An incomplete bundle is handed over next to an error; readKeyBundle checks the error
        // first and returns null instead.
        result->keyBundle = std::move(parsed.bundle);
    }
    return result;
}

// Sends its own query extension through the client instead of asking the manager, so the answer
// comes back in handleIqID under PEP_ITEMS_CONTEXT. Blocks like sendTrackedIq, but with a get IQ
// addressed to the given service. Callers must not be on the receive thread.
std::unique_ptr<GlooxCallbackResult> ChatMainImpl::requestPepItems(const gloox::JID& service, const std::string& node)
{
    std::string id;
    {
        GlooxGuard gloox(glooxLock_);
        if (!client) {
            return notSent();
        }
        gloox::IQ iq(gloox::IQ::Get, service, client->getID());
        iq.addExtension(new PepItemsQuery(node));
        id = iq.id();
        // The id has to be registered under the same lock as the send, or a quick answer would
        // find no request to belong to.
        requests_.addIdInProgress(id);
        client->send(iq, this, PEP_ITEMS_CONTEXT);
    }
    auto result = requests_.waitForResult(id);
    result->requestId = id;
    return result;
}

// Ends the wait of publishPepItem. Only the error matters, since the publisher already knows node
// and items.
void ChatMainImpl::handleItemPublication(const std::string& id, const gloox::JID&, const std::string&,
                                         const gloox::PubSub::ItemList&, const gloox::Error* error)
{
    deliverNodeResult("handleItemPublication", id, error);
}

// The node callbacks share one trace name, so in the log only the id tells them apart.
void ChatMainImpl::handleNodeConfig(const std::string& id, const gloox::JID&, const std::string&,
                                    const gloox::DataForm*, const gloox::Error* error)
{
    deliverNodeResult("handleNodeResultsInternal", id, error);
}

void ChatMainImpl::handleNodeConfigResult(const std::string& id, const gloox::JID&, const std::string&,
                                          const gloox::Error* error)
{
    deliverNodeResult("handleNodeResultsInternal", id, error);
}

// Ends the wait of createConfigurePepNode. The conflict for an existing node passes through here
// unchanged and is judged in ensurePepNode.
void ChatMainImpl::handleNodeCreation(const std::string& id, const gloox::JID&, const std::string&,
                                      const gloox::Error* error)
{
    deliverNodeResult("handleNodeResultsInternal", id, error);
}

// Ends the wait of removeKeyBundleFromServer.
void ChatMainImpl::handleNodeDeletion(const std::string& id, const gloox::JID&, const std::string&,
                                      const gloox::Error* error)
{
    deliverNodeResult("handleNodeResultsInternal", id, error);
}

// Answers no operation of this client waits for: a trace line only.
void ChatMainImpl::handleItem(const gloox::JID&, const std::string&, const gloox::Tag*)
{
    LOGGER(DEBUGGING, "handleItem", " -->");
}
// Nothing is delivered to requests_ in this group of callbacks. A pepRequest for such an operation
// needs its callback to call deliverNodeResult first, or the waiting thread gets no result from
// it.
void ChatMainImpl::handleItemDeletion(const std::string&, const gloox::JID&, const std::string&,
                                      const gloox::PubSub::ItemList&, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleItemDeletion", " -->");
}
void ChatMainImpl::handleSubscriptionResult(const std::string&, const gloox::JID&, const std::string&,
                                            const std::string&, const gloox::JID&,
                                            const gloox::PubSub::SubscriptionType, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscriptionResult", " -->");
}
void ChatMainImpl::handleUnsubscriptionResult(const std::string&, const gloox::JID&, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleUnsubscriptionResult", " -->");
}
void ChatMainImpl::handleSubscriptionOptions(const std::string&, const gloox::JID&, const gloox::JID&,
                                             const std::string&, const gloox::DataForm*, const std::string&,
                                             const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscriptionOptions", " -->");
}
void ChatMainImpl::handleSubscriptionOptionsResult(const std::string&, const gloox::JID&, const gloox::JID&,
                                                   const std::string&, const std::string&, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscriptionOptionsResult", " -->");
}
void ChatMainImpl::handleSubscribers(const std::string&, const gloox::JID&, const std::string&,
                                     const gloox::PubSub::SubscriptionList&, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscribers", " -->");
}
void ChatMainImpl::handleSubscribersResult(const std::string&, const gloox::JID&, const std::string&,
                                           const gloox::PubSub::SubscriberList*, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscribersResult", " -->");
}
void ChatMainImpl::handleAffiliates(const std::string&, const gloox::JID&, const std::string&,
                                    const gloox::PubSub::AffiliateList*, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleAffiliates", " -->");
}
void ChatMainImpl::handleAffiliatesResult(const std::string&, const gloox::JID&, const std::string&,
                                          const gloox::PubSub::AffiliateList*, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleAffiliatesResult", " -->");
}
void ChatMainImpl::handleNodePurge(const std::string&, const gloox::JID&, const std::string&, const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleNodePurge", " -->");
}
// Device list changes do not come through subscription answers; they arrive as events in
// handleMessage.
void ChatMainImpl::handleSubscriptions(const std::string&, const gloox::JID&, const gloox::PubSub::SubscriptionMap&,
                                       const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleSubscriptions", " -->");
}
void ChatMainImpl::handleAffiliations(const std::string&, const gloox::JID&, const gloox::PubSub::AffiliationMap&,
                                      const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleAffiliations", " -->");
}
// The defaults are not evaluated: createConfigurePepNode submits its own two fields without asking
// for them.
void ChatMainImpl::handleDefaultNodeConfig(const std::string&, const gloox::JID&, const gloox::DataForm*,
                                           const gloox::Error*)
{
    LOGGER(DEBUGGING, "handleDefaultNodeConfig", " -->");
}

} // namespace duzi
