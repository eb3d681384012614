// The message path of the XMPP client: plain and OMEMO messages out; chat
// messages, carbons, archive results and device-list events in, handed to
// the transport as JSON descriptors. Bodies never reach the log.
#include <gloox/carbons.h>
#include <gloox/error.h>
#include <gloox/chatstatefilter.h>
#include <gloox/message.h>
#include <gloox/messageeventfilter.h>
#include <gloox/messagesession.h>
#include <gloox/pubsubevent.h>
#include <gloox/tag.h>

#include <nlohmann/json.hpp>

#include "XmppJson.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/Constants.h"
#include "dazerer/Logger.h"
#include "dazerer/Omemo.h"
#include "dazerer/Store.h"
#include "dazerer/Transport.h"
#include "dazerer/Utilities.h"
#include "dazerer/Uuid.h"
#include "dazerer/Xep0313Extension.h"
#include "dazerer/XmppConstants.h"

namespace duzi {

namespace {

std::string withoutPostfix(const std::string& jid)
{
    return *Utilities::removePostFix(jid, LIMIT_POSTFIX);
}

// Both copy fields are always present and are empty for an ordinary message. For a message the
// user sent from another device, "from" is the user and the copy fields name the partner, which is
// how the application finds the conversation.
void setupAddressesJson(const gloox::Message& msg, bool cc, nlohmann::json& d)
{
    d[ADDRESS] = msg.from().bare();
    d[ADDRESS_FULL] = withoutPostfix(msg.from().full());
    d[ADDRESS_CC] = cc ? msg.to().bare() : std::string();
    d[ADDRESS_FULL_CC] = cc ? withoutPostfix(msg.to().full()) : std::string();
}

// Accepts only the 36-character form, 32 hex digits and 4 dashes, of a version 1 UUID. A random
// version 4 UUID parses as well but has type 4 and is refused.
bool isTimeUuid(const std::string& id)
{
    if (!Utilities::isUuid(id) || id.size() != 36) {
        return false;
    }
    uuid_t uu;
    return uuid_parse(id.c_str(), uu) == 0 && uuid_type(uu) == 1;
}

// A message of this client came back as an error: the server, or the
// partner's, refused it. The error carries the id the send gave it, the
// application's id of the message.
void reportRefusedSend(const gloox::Message& msg, Transport* transport)
{
    const gloox::Error* error = msg.error();
    LOGGER(WARNING, "handleMessage", " a sent message was refused, from: ", msg.from().bare(),
           ", condition: ", error != nullptr ? static_cast<int>(error->error()) : -1);
    // Without an id the application could not match the report to a message. An id of 128
    // characters is still reported, one of 129 is not, which bounds what a remote side can push
    // through.
    if (transport == nullptr || msg.id().empty() || msg.id().size() > 128) {
        return;
    }
    const nlohmann::json report = {{"address", msg.from().bare()},
                                   {"msg_id", msg.id()},
                                   {"msg_type", MSG_NORMAL},
                                   {"status_code", XMPP_CANNOT_SEND}};
    transport->messageReport(0, XMPP_CANNOT_SEND, compactJson(report));
}

} // namespace

// Null when the body is empty (a chat state, for example).
static std::unique_ptr<std::string> createMsgDescriptor(const gloox::Message& msg, bool sibling, bool cc)
{
    LOGGER(DEBUGGING, "createMsgDescriptor", " -->, is CC: ", cc);
    if (msg.body().empty()) {
        return nullptr;
    }
    nlohmann::json d;
    const std::string& id = msg.id();
    // A time UUID is kept as the message id. Any other id is replaced by a newly generated one,
    // and XMPP_ID keeps the received id so the link to the stanza is not lost.
    d[MESSAGE_ID] = isTimeUuid(id) ? id : Utilities::generateUuidTime();
    d[XMPP_ID] = id;
    setupAddressesJson(msg, cc, d);
    d[CONTENT] = msg.body();
    d[SUBJECT] = msg.subject();
    d[SECURE] = false;
    d[SIBLING_DEVICE] = sibling;
    return std::make_unique<std::string>(compactJson(d));
}

// Always returns a descriptor, even for an empty payload, so handleMessage can dereference it.
// CONTENT holds the payload of the extension and XMPP_CONTENT the readable body of the stanza. The
// message id is taken over unchecked against the UUID form.
static std::unique_ptr<std::string> createMsgDescriptorOmemo(const gloox::Message& msg, const Omemo& omemo, bool sibling,
                                                      bool cc)
{
    nlohmann::json d;
    setupAddressesJson(msg, cc, d);
    d[MESSAGE_ID] = msg.id();
    d[XMPP_ID] = "";
    d[SIBLING_DEVICE] = sibling;
    d[SECURE] = true;
    d[CONTENT] = omemo.getPayload();
    d[XMPP_CONTENT] = msg.body();
    d[OMEMO_SRC_ID] = omemo.getSourceId();
    d[OMEMO_IV] = omemo.getIv();
    // Starting as an array makes a message without keys yield [] instead of null.
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& key : omemo.getKeys()) {
        keys.push_back({{OMEMO_PRE, key->preKey}, {OMEMO_RID, key->rid}, {OMEMO_KEY_DATA, key->data}});
    }
    d[OMEMO_KEYS] = std::move(keys);
    return std::make_unique<std::string>(compactJson(d));
}

namespace {

// Appends one entry for each child of each "List" element, whatever the child is called. A child
// without an id gives an empty DEVICE_ID, and an operation without payload, as a retraction can
// be, adds nothing.
void fillDeviceItemArray(nlohmann::json& devices, const gloox::PubSub::Event::ItemOperation& op, bool add)
{
    if (op.payload == nullptr) {
        return;
    }
    for (const gloox::Tag* list : op.payload->findChildren("List")) {
        for (const gloox::Tag* device : list->children()) {
            devices.push_back({{DEVICE_ADD, add}, {DEVICE_ID, device->findAttribute("id")}});
        }
    }
}

} // namespace

// With no items this returns an empty string and not null, since handleMessage dereferences the
// result. Published operations are marked as added, retracted ones as not added.
static std::unique_ptr<std::string> createDeviceListStatus(const gloox::Message& msg,
                                                    const gloox::PubSub::Event::ItemOperationList& items)
{
    if (items.empty()) {
        return std::make_unique<std::string>();
    }
    nlohmann::json inner;
    inner[ADDRESS] = msg.from().bare();
    inner[ADDRESS_FULL] = withoutPostfix(msg.from().full());
    inner[DEVICE_LIST] = nlohmann::json::array();
    for (const auto* op : items) {
        fillDeviceItemArray(inner[DEVICE_LIST], *op, !op->retract);
    }
    LOGGER(DEBUGGING, "createDeviceListStatus", " -->");
    nlohmann::json status;
    status[ST_DEV_LIST] = std::move(inner);
    return std::make_unique<std::string>(compactJson(status));
}

// Holds the gloox lock from the client check to the send, so the client cannot be exchanged in
// between by code that takes the same lock. SUCCESS means the message was handed to gloox, not
// that it arrived; a refusal comes back later as an error message. noClient lets each caller keep
// its own error code.
int32_t ChatMainImpl::sendChat(const gloox::Message& msg, const char* operation, int32_t noClient)
{
    {
        GlooxGuard gloox(glooxLock_);
        if (!client) {
            return noClient;
        }
        client->send(msg);
    }
    LOGGER(DEBUGGING, operation, " <--");
    return SUCCESS;
}

int32_t ChatMainImpl::sendMessage(const std::string& recipient, const std::string& message,
                                  const std::string& subject, const std::string& messageId)
{
    LOGGER(DEBUGGING, "sendMessage", " -->");
    // Missing arguments and a missing connection share one code; only a recipient that does not
    // parse as a JID gives XMPP_NO_JID_NAME.
    if (recipient.empty() || message.empty() || messageId.empty() || getServerConnectionState() != CONNECTED) {
        return XMPP_CANNOT_SEND;
    }
    gloox::JID to;
    if (!to.setJID(recipient)) {
        return XMPP_NO_JID_NAME;
    }
    gloox::Message msg(gloox::Message::Chat, to, message, subject);
    // An error answer carries this id back, and reportRefusedSend uses it to name the failed
    // message to the application.
    msg.setID(messageId);
    return sendChat(msg, "sendMessage", XMPP_CANNOT_SEND);
}

// Takes over the data and frees it on every path. At least one key is required, but the payload
// may be missing.
int32_t ChatMainImpl::sendOmemoMessage(std::unique_ptr<OmemoMsgData_> data, uint32_t messageType)
{
    LOGGER(DEBUGGING, "sendOmemoMessage", " -->");
    if (!data || data->receiver.empty() || !data->keys || data->keys->empty()) {
        return XMPP_CANNOT_SEND;
    }
    if (getServerConnectionState() != CONNECTED) {
        return XMPP_CONNECTION_FAILED;
    }
    gloox::JID to;
    if (!recipientJids_.parse(data->receiver, to)) {
        return XMPP_NO_JID_NAME;
    }
    // The body is one of two fixed texts and never the content itself, which travels in the Omemo
    // extension. Commands and sync messages get their own text, and the receiving side passes it
    // on as XMPP_CONTENT.
    const bool command = messageType == MSG_CMD || messageType == MSG_SYNC;
    gloox::Message msg(gloox::Message::Chat, to, command ? ENCRYPTED_COMMAND : ENCRYPTED_MESSAGE);
    msg.setID(data->messageId);
    // addExtension hands the object to the message, which deletes it when msg goes out of scope
    // after sendChat. It must not be deleted here.
    auto* omemo = new Omemo();
    omemo->setIV(data->iv);
    omemo->setSourceId(data->sourceDeviceId);
    // A missing payload is sent as an empty string, so the message then carries only its keys.
    omemo->setPayload(data->payload ? *data->payload : std::string());
    for (const auto& key : *data->keys) {
        omemo->addKey(key->receiverDeviceId, key->keyData, key->preKey);
    }
    msg.addExtension(omemo);
    msg.addExtension(new Store());
    return sendChat(msg, "sendOmemoMessage", XMPP_CONNECTION_FAILED);
}

// Only one session is kept. The old one is disposed of before the members are overwritten, because
// its filters go with it and the old filter pointers are invalid from then on. The new filters
// belong to the new session.
void ChatMainImpl::handleMessageSession(gloox::MessageSession* session)
{
    LOGGER(DEBUGGING, "got new session");
    GlooxGuard gloox(glooxLock_);
    if (messageSession != nullptr && client) {
        // Disposes of its filters too.
        client->disposeMessageSession(messageSession);
    }
    messageSession = session;
    session->registerMessageHandler(this);
    messageEventFilter = new gloox::MessageEventFilter(session);
    messageEventFilter->registerMessageEventHandler(this);
    chatStateFilter = new gloox::ChatStateFilter(session);
    chatStateFilter->registerChatStateHandler(this);
}

bool ChatMainImpl::acceptArchiveResult(const gloox::Message& msg, const std::string& queryId)
{
    // Archive results come from the own archive: without "from" or from
    // the own bare JID, and only for a query of this client still open.
    const gloox::JID own(jidName);
    // This looks at the outer wrapper, not at the archived message inside, whose sender is often
    // the partner. A JID that is empty tests false, so a wrapper without "from" passes.
    if (msg.from() && msg.from().bare() != own.bare()) {
        LOGGER(WARNING, "handleMessage", " archive result from a foreign sender dropped: ", msg.from().bare());
        return false;
    }
    // The id was drawn at random by queryMessages and is removed when that call ends, so results
    // that come late are dropped here.
    if (!archiveQueryOpen(queryId)) {
        LOGGER(WARNING, "handleMessage", " archive result of no open query dropped");
        return false;
    }
    return true;
}

// Unwraps a stanza step by step, with m pointing at the message currently looked at: refusals
// leave first, then device-list events, then an archive result is opened, then a carbon copy. What
// remains goes to the transport, with the Omemo extension taking precedence over the plain body.
void ChatMainImpl::handleMessage(const gloox::Message& msg, gloox::MessageSession*)
{
    // Type, sender, id and length only: bodies stay out of the log.
    LOGGER(DEBUGGING, "handleMessage", "type: ", msg.subtype(), ", from: ", msg.from().full(), ", id: ", msg.id(),
           ", length: ", msg.body().size());
    const gloox::JID own(jidName);
    const gloox::Message* m = &msg;
    bool isArchivedSent = false;

    // Has to come before the type check below, which would treat an error as just another non-chat
    // message and drop it without a report.
    if (m->subtype() == gloox::Message::Error) {
        reportRefusedSend(*m, transport);
        return;
    }
    if (m->subtype() != gloox::Message::Chat) {
        const auto* event = m->findExtension<gloox::PubSub::Event>(gloox::ExtPubSubEvent);
        const auto* archived = m->findExtension<Xep0313Extension>(ExtXep0313);
        if (event != nullptr) {
            // Events of other nodes end here without a trace.
            if (event->node() != OMEMO_DEVICE_LIST_NS || transport == nullptr) {
                return;
            }
            transport->notify(*createDeviceListStatus(*m, event->items()), true);
            return;
        }
        // An archive result without an embedded message falls through to the last branch and is
        // dropped there.
        if (archived != nullptr && archived->embeddedStanza() != nullptr) {
            LOGGER(DEBUGGING, "handleMessage", ", id: ", archived->getQueryId(),
                   ", time: ", archived->getTimestamp());
            if (!acceptArchiveResult(*m, archived->getResultQueryId())) {
                return;
            }
            const auto* a = static_cast<const gloox::Message*>(archived->embeddedStanza());
            // A message to somebody else in the own archive was sent by the user, from this client
            // or another. This client's own full JID, compared without the postfix, marks a
            // message the application already has; one from another device goes on as a sent copy.
            if (a->to().bare() != own.bare()) {
                // Sent by the user: the copy of this very client is known.
                if (withoutPostfix(a->from().full()) == own.full()) {
                    return;
                }
                isArchivedSent = true;
            }
            // m now points into an extension of msg and stays valid only as long as msg does. The
            // later steps treat it like a message received directly.
            m = a;
        } else {
            // Only chat messages carry the user's conversations; one of
            // another type that holds a text is dropped, and said so.
            if (!m->body().empty()) {
                const char* type = m->subtype() == gloox::Message::Normal      ? "normal"
                                   : m->subtype() == gloox::Message::Headline  ? "headline"
                                   : m->subtype() == gloox::Message::Groupchat ? "groupchat"
                                                                               : "unknown";
                LOGGER(WARNING, "handleMessage", " a message of type ", type,
                       " with a text dropped: only chat messages are taken");
            } else {
                LOGGER(DEBUGGING, "handleMessage", ", No stored message");
            }
            return;
        }
    }

    bool isCarbonSent = false;
    // Reached by direct chat messages and by unwrapped archive messages, so both pass the sender
    // check below.
    if (const auto* carbon = m->findExtension<gloox::Carbons>(gloox::ExtCarbons)) {
        if (carbon->embeddedStanza() == nullptr) {
            LOGGER(WARNING, "Carbon copy contains no embedded message.");
            return;
        }
        // Only the own server copies the user's messages, from the own bare
        // JID; anybody else could claim words the user never sent.
        if (m->from().full() != own.bare()) {
            LOGGER(WARNING, "handleMessage", " carbon copy from a foreign sender dropped: ", m->from().bare());
            return;
        }
        isCarbonSent = carbon->type() == gloox::Carbons::Sent;
        m = static_cast<const gloox::Message*>(carbon->embeddedStanza());
    }
    // Computed after unwrapping, so it describes the real sender. A copy of a message the user
    // sent elsewhere gives sibling and cc true; one another own device addressed to this account
    // gives sibling true and cc false; a copy of a partner's message gives both false.
    const bool sibling = m->from().bare() == own.bare();
    const bool cc = isCarbonSent || isArchivedSent;
    if (transport == nullptr) {
        return;
    }
    // Tested before the body, because an OMEMO message also has a body and would otherwise be
    // passed on as plain text with SECURE false.
    if (const auto* omemo = m->findExtension<Omemo>(ExtOmemo)) {
        transport->receiveMessage(*createMsgDescriptorOmemo(*m, *omemo, sibling, cc));
        return;
    }
    auto descriptor = createMsgDescriptor(*m, sibling, cc);
    if (!descriptor) {
        LOGGER(VERBOSE, "Ignoring message with empty body (probably chat state msg).");
        return;
    }
    transport->receiveMessage(*descriptor);
}

void ChatMainImpl::handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event)
{
    LOGGER(DEBUGGING, "received event: ", event, " from: %", from.full());
}

} // namespace duzi
