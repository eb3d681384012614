// The library's callbacks: HTTP requests, received messages, state reports
// and notifications reach the application's handlers from here.

#include <condition_variable>
#include <utility>

#include <platform/MainQueue.h>

#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/JsonText.h"
#include "DazErerKit/MessageHandler.h"

#include "MessageHandlerShared.h"

namespace dazererkit {

void MessageHandler::setHttpHandler(HttpHandler handler)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->httpHandler = std::move(handler);
    }
    auto self = shared_from_this();
    bridge_->setHttpHelperFunc([self](const std::string& path, const std::string& method,
                                      const AppInterfaceBridge::Text& body, AppInterfaceBridge::Text& response) {
        return self->httpHelper(path, method, body, response);
    });
}

void MessageHandler::setReceiveHandler(ReceiveHandler handler)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiveHandler = std::move(handler);
    }
    auto self = shared_from_this();
    bridge_->setReceiveCallback([self](const AppInterfaceBridge::Text& descriptor,
                                       const AppInterfaceBridge::Text& attachment,
                                       const AppInterfaceBridge::Text& attributes) {
        return self->receiveCallback(descriptor, attachment, attributes);
    });
    bridge_->setStateReportCallback([](int64_t, int32_t, const std::string&) {});
}

void MessageHandler::setStateHandler(StateHandler handler)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stateHandler = std::move(handler);
    }
    installStateBlock();
}

void MessageHandler::installStateBlock()
{
    auto self = shared_from_this();
    bridge_->setStateReportCallback(
        [self](int64_t id, int32_t code, const std::string& info) { self->stateReportCallback(id, code, info); });
}

void MessageHandler::setNotifiyHandler(NotifyHandler handler)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->notifiyHandler = std::move(handler);
    }
    installNotifyCallback();
}

void MessageHandler::installNotifyCallback()
{
    auto self = shared_from_this();
    bridge_->setNotifyCallback([self](int32_t type, const AppInterfaceBridge::Text& user,
                                      const AppInterfaceBridge::Text& data) { self->notifyCallback(type, user, data); });
}

namespace {
// The boxes the HTTP helper shares with a completion that may come late.
struct HttpExchange {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool timedOut = false;
    int32_t status = -1;
    std::string response;
};

}  // namespace

int32_t MessageHandler::httpHelper(const std::string& path, const std::string& method,
                                   const AppInterfaceBridge::Text& body, AppInterfaceBridge::Text& response)
{
    DazErerLogger::info("HTTP Helper Func Method: " + method);
    // The bridge hands a body that is not UTF-8 on as none.
    if (!body) {
        DazErerLogger::error("HTTP Helper Func Method: return -11");
        return -11;
    }
    HttpHandler handler;
    {
        std::lock_guard lock(shared_->mutex);
        handler = shared_->httpHandler;
    }
    auto exchange = std::make_shared<HttpExchange>();
    const Bytes bytes(body->begin(), body->end());
    handler(path, method, bytes, [exchange](std::optional<Bytes> data, int32_t status) {
        std::string logged;
        {
            std::lock_guard lock(exchange->mutex);
            if (data) {
                if (auto text = AppInterfaceBridge::toText(std::string(data->begin(), data->end()))) {
                    exchange->response = std::move(*text);
                }
            }
            exchange->status = status;
            exchange->answered = true;
            logged = exchange->response;
        }
        exchange->changed.notify_all();
        DazErerLogger::info("HTTP Helper Func returnResponse: " + std::to_string(logged.size()) + " bytes");
    });
    auto clock = platform::MainQueue::clock();
    clock->callAt(clock->now() + httpTimeout_, [exchange] {
        {
            std::lock_guard lock(exchange->mutex);
            exchange->timedOut = true;
        }
        exchange->changed.notify_all();
    });
    int32_t status = -1;
    {
        std::unique_lock lock(exchange->mutex);
        exchange->changed.wait(lock, [&] { return exchange->answered || exchange->timedOut; });
        status = exchange->status;
        response = exchange->response;
    }
    DazErerLogger::info("HTTP Helper Func Method: return Code: " + std::to_string(status));
    return status;
}

namespace {
// Present, not empty and an object's text.
bool looksLikeObject(const AppInterfaceBridge::Text& text)
{
    return text && !text->empty() && text->front() == '{';
}
}  // namespace

int32_t MessageHandler::receiveCallback(const AppInterfaceBridge::Text& descriptor,
                                        const AppInterfaceBridge::Text& attachment,
                                        const AppInterfaceBridge::Text& attributes)
{
    if (!descriptor) {
        DazErerLogger::error("error " + dazErerCodingError().description + " in Coding.");
        return -1;
    }
    auto message = modelFromJsonString<ReceiveMessageModel>(*descriptor);
    std::optional<CommandOrSyncModel> commandOrSync;
    std::optional<AttachmentDescriptorModel> attachmentModel;
    std::optional<KitError> failure;
    if (!message) failure = message.error();
    if (!failure && looksLikeObject(attributes)) {
        auto decoded = modelFromJsonString<CommandOrSyncModel>(*attributes);
        if (decoded) {
            commandOrSync = std::move(decoded.value());
        } else {
            failure = decoded.error();
        }
    }
    if (!failure && looksLikeObject(attachment)) {
        auto decoded = modelFromJsonString<AttachmentDescriptorModel>(*attachment);
        if (decoded) {
            attachmentModel = std::move(decoded.value());
        } else {
            failure = decoded.error();
        }
    }
    if (failure) {
        // The reader's error text never quotes the input.
        DazErerLogger::error("error " + failure->domain + " " + std::to_string(failure->code) + " in Coding.");
        return -1;
    }
    ReceiveHandler handler;
    {
        std::lock_guard lock(shared_->mutex);
        handler = shared_->receiveHandler;
    }
    return handler(message.value(), attachmentModel, commandOrSync);
}

void MessageHandler::stateReportCallback(int64_t id, int32_t code, const std::string& info)
{
    std::optional<ReceiveMsgErrorModel> receiveError;
    std::optional<SendMessageStatusModel> sendStatus;
    std::optional<KitError> failure;
    auto parsed = parseJsonObject(info);
    if (!parsed) {
        failure = parsed.error();
    } else if (id == 0) {
        auto decoded = decodeReceiveMsgError(parsed.value());
        if (decoded) {
            receiveError = decoded.value();
        } else {
            failure = decoded.error();
        }
    } else {
        sendStatus = SendMessageStatusModel::fromJsonDict(parsed.value());
    }
    std::optional<MessageHandlerError> error;
    if (failure) {
        error = MessageHandlerError::underlying(*failure);
        receiveError.reset();
        sendStatus.reset();
    } else if (!(code == 0 || code == 1 || code == 101)) {
        error = MessageHandlerError::withStatusCode(code);
    }
    runWhenStarted([shared = shared_, id, error, receiveError, sendStatus] {
        StateHandler handler;
        {
            std::lock_guard lock(shared->mutex);
            handler = shared->stateHandler;
        }
        handler(id, error, receiveError, sendStatus);
    });
}

void MessageHandler::notifyCallback(int32_t type, const AppInterfaceBridge::Text& user,
                                    const AppInterfaceBridge::Text& data)
{
    if (!data) {
        DazErerLogger::error("Error in notify Callback " + dazErerCodingError().description);
        return;
    }
    auto decoded = modelFromJsonString<ChatLibNotificationModel>(*data);
    if (!decoded) {
        DazErerLogger::error("Error in notify Callback " + decoded.error().domain + " " +
                             std::to_string(decoded.error().code));
        return;
    }
    const auto record = std::make_shared<ChatLibNotificationModel>(std::move(decoded.value()));
    if (!record->stDL && !record->stPres && !record->stRL && !record->stSR && !record->stHealth) {
        DazErerLogger::error("Did Receive Notify Handler with empty or unparsed entry of " +
                             std::to_string(data->size()) + " bytes");
    }
    runWhenStarted([shared = shared_, type, user, record] {
        NotifyHandler handler;
        {
            std::lock_guard lock(shared->mutex);
            handler = shared->notifiyHandler;
        }
        handler(type, user, *record);
    });
    if (record->stHealth) handleHealthStatus(*record->stHealth);
}

void MessageHandler::handleHealthStatus(const HealthStatusModel& health)
{
    const auto code = healthCodeFromRaw(health.code);
    if (!code) return;
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> waiting;
    switch (*code) {
    case HealthCode::xmppDisconnected:
    case HealthCode::xmppDisconnectDone:
        setConnected(false);
        {
            std::lock_guard lock(shared_->mutex);
            waiting.swap(shared_->disconnectTimeouts);
        }
        completeWaiting(std::move(waiting), std::nullopt);
        break;
    case HealthCode::xmppHeartBeat: setConnected(true); break;
    case HealthCode::xmppConnectDone:
        setConnected(true);
        {
            std::lock_guard lock(shared_->mutex);
            waiting.swap(shared_->connectTimeouts);
        }
        completeWaiting(std::move(waiting), std::nullopt);
        DazErerLogger::info("Did connect will querry new Messages");
        querryStoredMessagesWithRetrys(
            [](QurryResult result) { DazErerLogger::info(std::string("Did querryStored Messages ") + name(result)); }, 4,
            UUID::timeBased());
        break;
    case HealthCode::xmppAuthFailed:
        {
            std::lock_guard lock(shared_->mutex);
            waiting.swap(shared_->connectTimeouts);
        }
        completeWaiting(std::move(waiting), MessageHandlerError(MessageHandlerError::Case::authFailed));
        break;
    default: break;
    }
}

void MessageHandler::completeWaiting(std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> list,
                                     std::optional<MessageHandlerError> error)
{
    for (const auto& entry : list) {
        if (error) {
            entry->deliver(*error);
        } else {
            entry->deliver(std::monostate{});
        }
    }
}

}  // namespace dazererkit
