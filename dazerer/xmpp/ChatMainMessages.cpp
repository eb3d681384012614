// The message session of the XMPP client: one session with its event and
// chat-state filters at a time. Turning messages into descriptors for the
// transport comes with the message exchange.
#include <gloox/chatstatefilter.h>
#include <gloox/message.h>
#include <gloox/messageeventfilter.h>
#include <gloox/messagesession.h>

#include "dazerer/ChatMainImpl.h"
#include "dazerer/Logger.h"

namespace duzi {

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

void ChatMainImpl::handleMessage(const gloox::Message& msg, gloox::MessageSession*)
{
    // Length and id only: bodies stay out of the log.
    LOGGER(DEBUGGING, "handleMessage", " --> id: ", msg.id(), ", length: ", msg.body().size());
}

void ChatMainImpl::handleMessageEvent(const gloox::JID& from, gloox::MessageEventType event)
{
    LOGGER(DEBUGGING, "received event: ", event, " from: %", from.full());
}

} // namespace duzi
