#include "DazErerKit/MessageHandler.h"

#include <cmath>
#include <condition_variable>
#include <utility>

#include <platform/Base64.h>
#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include "DazErerKit/DBLockChangeObserver.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"
#include "DazErerKit/JsonText.h"

namespace dazererkit {

namespace {
constexpr const char* kLastQueryTimeKey = "lastQueryTime";
constexpr int32_t kServerConnected = 4;
}  // namespace

struct MessageHandler::Shared {
    std::mutex mutex;
    bool started = false;
    bool startupInProgress = false;  // also set while a log-off runs: the two never overlap
    bool startsRefused = false;      // no start until the process ends (a reset deletes the databases)
    bool connected = false;
    bool queryMessagesActive = false;
    // Grows at the beginning of every start and log-off: deferred and
    // background work runs only in the session it was made in.
    uint64_t session = 0;
    uint64_t startAttempt = 0;  // names the watchdog of one start
    std::optional<std::string> ownUserId;
    std::vector<std::pair<uint64_t, std::function<void()>>> callbacks;
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> connectTimeouts;
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>> disconnectTimeouts;

    // Queues the completion on waits (connectTimeouts or disconnectTimeouts)
    // for the bridge's next connection change; refuses it at once, outside
    // the lock (it may call the handler again), when the handler has not
    // started. Returns whether it was queued.
    bool queueConnectionWait(std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>>& waits,
                             double timeoutSeconds, Completion& completion);
    uint64_t retryTimer = 0;  // the pending retry of a query chain, 0 for none
    std::function<void(QurryResult)> retryCompletion;
    HttpHandler httpHandler;
    ReceiveHandler receiveHandler;
    StateHandler stateHandler;
    NotifyHandler notifiyHandler;
    std::unique_ptr<DBLockChangeObserver> dbLockObserver;
    std::weak_ptr<MessageHandlerDelegate> delegate;
    std::weak_ptr<MessageHandlerConversations> conversations;
};

const char* MessageHandler::name(QurryResult result)
{
    switch (result) {
    case QurryResult::done: return "done";
    case QurryResult::error: return "error";
    case QurryResult::otherJobInProgress: return "otherJobInProgress";
    }
    return "error";
}

std::optional<MessageHandler::MessageType> MessageHandler::messageTypeFromRaw(int32_t raw)
{
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<MessageType>(raw);
}

std::shared_ptr<MessageHandler> MessageHandler::make() { return make(Options{}); }

std::shared_ptr<MessageHandler> MessageHandler::make(Options options)
{
    return std::make_shared<MessageHandler>(Key{}, std::move(options));
}

MessageHandler::MessageHandler(Key, Options options)
    : shared_(std::make_shared<Shared>()),
      bridge_(options.bridge ? std::move(options.bridge) : std::make_shared<AppInterfaceBridgeEngine>()),
      defaults_(std::move(options.defaults)),
      now_(options.now ? std::move(options.now) : [] { return std::chrono::system_clock::now(); }),
      startupTimeout_(options.startupTimeout),
      httpTimeout_(options.httpTimeout),
      taskTimeout_(options.taskTimeout),
      rescanQueue_(platform::GlobalQueue::queue()),
      pepStateQueue_(platform::GlobalQueue::queue()),
      publicationQueue_("DazErerKit.MessageHandler.publications")
{
    shared_->httpHandler = [](const std::string&, const std::string&, const Bytes&, HttpCompletion completion) {
        DazErerLogger::warn("Request for Default HTTP Handler.");
        completion(std::nullopt, -1);
    };
    shared_->receiveHandler = [](const ReceiveMessageModel&, const std::optional<AttachmentDescriptorModel>&,
                                 const std::optional<CommandOrSyncModel>&) { return -1; };
    shared_->stateHandler = [](std::optional<int64_t>, std::optional<MessageHandlerError>,
                               std::optional<ReceiveMsgErrorModel>, std::optional<SendMessageStatusModel>) {};
    shared_->notifiyHandler = [](std::optional<int32_t>, std::optional<std::string>, const ChatLibNotificationModel&) {};
}

MessageHandler::~MessageHandler() = default;

void MessageHandler::update(std::weak_ptr<MessageHandlerDelegate> delegate)
{
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
}

bool MessageHandler::started() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->started;
}
bool MessageHandler::connected() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->connected;
}
bool MessageHandler::startupInProgress() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->startupInProgress;
}
std::optional<std::string> MessageHandler::ownUserId() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->ownUserId;
}

std::string MessageHandler::ownUser()
{
    if (!started()) return "";
    return bridge_->getOwnUser();
}

// ---- start-up and log-off ---------------------------------------------------

HandlerResult<int> MessageHandler::start(const SetupData& setupData, const ExtendedSetupData& extended)
{
    DazErerLogger::info("Starting Up Chat");
    uint64_t attempt = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->started) {
            DazErerLogger::info("Not Starting up chat already Started");
            return MessageHandlerError(MessageHandlerError::Case::alreadyStarted);
        }
        if (shared_->startupInProgress) {
            DazErerLogger::info("Not Starting up chat startupInProgress");
            return MessageHandlerError(MessageHandlerError::Case::startUpInProgress);
        }
        if (shared_->startsRefused) {
            DazErerLogger::info("Not Starting up chat: its databases are being deleted");
            return MessageHandlerError(MessageHandlerError::Case::startUpInProgress);
        }
        shared_->startupInProgress = true;
        attempt = ++shared_->startAttempt;
        ++shared_->session;
    }
    // The library gets the level through the start itself.
    DazErerLogger::setLogVerbosityLevel(setupData.loglevel);

    std::weak_ptr<MessageHandler> weak = weak_from_this();
    auto observer = std::make_unique<DBLockChangeObserver>(setupData.dbLockPath, setupData.dbLockFileName,
                                                           UUID::timeBased(), [weak] {
                                                               if (auto self = weak.lock()) self->wakeUpDatabaseLock();
                                                           });
    std::unique_ptr<DBLockChangeObserver> replaced;
    {
        std::lock_guard lock(shared_->mutex);
        replaced = std::exchange(shared_->dbLockObserver, std::move(observer));
    }
    replaced.reset();

    // The watchdog only reports a slow start: the start keeps the engine
    // busy until the library returns, so no second start can enter it.
    platform::MainQueue::asyncAfter(startupTimeout_, [shared = shared_, attempt] {
        std::lock_guard lock(shared->mutex);
        if (shared->startupInProgress && shared->startAttempt == attempt) {
            DazErerLogger::info("Timeout for startupInProgress. The library start still runs");
        }
    });

    // The connection state comes only from the library's health reports on
    // the notify road: it is open for every start, with or without an
    // application's notify handler (a start without one never became
    // connected).
    installNotifyCallback();

    std::optional<KitError> error;
    const int result = bridge_->startWithSetupData(setupData, extended, &error);
    // A negative result is a failed start, with or without the bridge's
    // description.
    if (error || result < 0) {
        setConnected(false);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->startupInProgress = false;
            ++shared_->startAttempt;
            shared_->ownUserId.reset();
        }
        const MessageHandlerError failure =
            error ? MessageHandlerError::underlying(*error) : MessageHandlerError::withStatusCode(result);
        DazErerLogger::error("Error in Startup of AppIneterface Libcaht " +
                             (error ? error->description : failure.description()));
        return failure;
    }
    DazErerLogger::info("Starting up Chat successfull");
    {
        std::lock_guard lock(shared_->mutex);
        shared_->startupInProgress = false;
        ++shared_->startAttempt;
        shared_->ownUserId = setupData.userId;
    }
    setStarted(true);
    DazErerLogger::info("Setting ownUserID to " + setupData.userId);
    if (result == 1) DazErerLogger::info("Chat library created a new local identity and registered this device");
    return result;
}

void MessageHandler::refuseStarts()
{
    std::lock_guard lock(shared_->mutex);
    shared_->startsRefused = true;
}

HandlerResult<std::monostate> MessageHandler::logOffFromChat(const std::string& storeFileName, bool removeDevice)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started) {
            DazErerLogger::error("Logoff Called but not started. Will do Nothing");
            return std::monostate{};
        }
        if (shared_->startupInProgress) {
            DazErerLogger::error("Startup in Progress. Cannot Log off From chat.");
            return MessageHandlerError(MessageHandlerError::Case::startUpInProgress);
        }
        // Work of this session that waits for a start must not run in the
        // next one, which may be another account's.
        shared_->startupInProgress = true;
        shared_->callbacks.clear();
        ++shared_->session;
    }
    bridge_->logoffFromChatWithDBName(storeFileName, removeDevice);
    std::unique_ptr<DBLockChangeObserver> observer;
    {
        std::lock_guard lock(shared_->mutex);
        observer = std::move(shared_->dbLockObserver);
    }
    observer.reset();
    DazErerLogger::info("Did Log off From Chat. will set started and connected to false");
    setStarted(false);
    setConnected(false);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->startupInProgress = false;
    }
    return std::monostate{};
}

KitResult<std::monostate> MessageHandler::setNewClientAuth(const std::string& userId, const std::string& password)
{
    const int32_t code = bridge_->setNewClientAuthWithUserId(userId, password);
    if (isDazErerSuccess(code)) return std::monostate{};
    return dazErerErrorWithCode(code, bridge_->mapErrorCodeToStringWithErrorCode(code));
}

void MessageHandler::setStarted(bool value)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->started = value;
    }
    if (value) {
        DazErerLogger::info("Will set startet to true");
        runQueuedCallbacks();
    } else {
        DazErerLogger::error("Setting startet to false of Messagehandler");
    }
}

void MessageHandler::setConnected(bool value)
{
    bool changed = false;
    bool wasStarted = false;
    bool starting = false;
    bool markStarted = false;
    {
        std::lock_guard lock(shared_->mutex);
        changed = shared_->connected != value;
        shared_->connected = value;
        wasStarted = shared_->started;
        starting = shared_->startupInProgress;
        markStarted = value && !wasStarted && !starting;
    }
    if (changed) DazErerLogger::info(std::string("Update Connection State to\u00A0") + (value ? "true" : "false"));
    if (!value) return;
    if (wasStarted) {
        DazErerLogger::info("Setting State to Connected");
    } else if (markStarted) {
        DazErerLogger::warn("Setting Connected to true, but not startet. will now set startet to true");
        setStarted(true);
    } else {
        DazErerLogger::warn("Setting Connected to true, but not startet. Waiting for end of StartupProgress");
    }
}

void MessageHandler::runWhenStarted(std::function<void()> action)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started) {
            shared_->callbacks.emplace_back(shared_->session, std::move(action));
            return;
        }
    }
    action();
    runQueuedCallbacks();
}

void MessageHandler::runQueuedCallbacks()
{
    std::vector<std::pair<uint64_t, std::function<void()>>> taken;
    {
        std::lock_guard lock(shared_->mutex);
        taken.swap(shared_->callbacks);
    }
    for (auto& [session, action] : taken) {
        {
            // Work of an earlier session (before a log-off, maybe another
            // account) is dropped; a log-off meanwhile stops the rest.
            std::lock_guard lock(shared_->mutex);
            if (!shared_->started) return;
            if (shared_->session != session) continue;
        }
        action();
    }
}

void MessageHandler::runInSession(std::function<void()> work)
{
    uint64_t session = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started) return;
        session = shared_->session;
    }
    platform::GlobalQueue::async([shared = shared_, session, work = std::move(work)] {
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->started || shared->session != session) return;
        }
        work();
    });
}

std::optional<uint64_t> MessageHandler::currentSession() const
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->started) return std::nullopt;
    return shared_->session;
}

bool MessageHandler::inSession(uint64_t session) const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->started && shared_->session == session;
}

std::shared_ptr<MessageHandlerDelegate> MessageHandler::delegate() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->delegate.lock();
}

void MessageHandler::runPublication(std::function<void()> work)
{
    const auto session = currentSession();
    if (!session) return;
    // One serial queue: publications and roster changes reach the library
    // in call order, so an older presence never overwrites a newer one.
    publicationQueue_.async([self = shared_from_this(), session = *session, work = std::move(work)] {
        // A log-off meanwhile released the library: drop the work.
        if (!self->inSession(session)) return;
        work();
    });
}

void MessageHandler::wakeUpDatabaseLock()
{
    DazErerLogger::info("DBLock changed: wakeupDatabaseGlobalLock");
    bridge_->wakeupDatabaseGlobalLock();
}

// ---- handlers -----------------------------------------------------------------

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

// ---- stored messages and the connection ------------------------------------

void MessageHandler::querryStoredMessagesWithRetrys(std::function<void(QurryResult)> completion, int retries,
                                                    const UUID& uuid)
{
    DazErerLogger::warn("Will Querry Stored Messages. Number of Possible retries: " + std::to_string(retries) +
                        " with id " + uuid.uuidString());
    std::weak_ptr<MessageHandler> weak = weak_from_this();
    runStoredMessageQuery([weak, completion, retries, uuid](QurryResult result) {
        if (retries < 1 || result != QurryResult::error) {
            completion(result);
            return;
        }
        auto self = weak.lock();
        if (!self) {
            completion(result);
            return;
        }
        const double delay = std::max(1.0, 5.0 - static_cast<double>(retries));
        DazErerLogger::warn("Error in Querry Messages. Will retry in " + std::to_string(static_cast<int>(delay)) +
                            " seconds with id " + uuid.uuidString());
        platform::MainQueue::async([weak, completion, retries, uuid, delay] {
            auto self = weak.lock();
            if (!self) return;
            std::function<void(QurryResult)> replaced;
            uint64_t timer = 0;
            {
                std::lock_guard lock(self->shared_->mutex);
                replaced = std::exchange(self->shared_->retryCompletion, completion);
                timer = ++self->shared_->retryTimer;
            }
            // A chain whose pending retry is replaced ends here, not silently.
            if (replaced) replaced(QurryResult::otherJobInProgress);
            const auto pause = std::chrono::duration_cast<platform::Clock::duration>(
                std::chrono::duration<double>(delay * delay));
            platform::MainQueue::asyncAfter(pause, [weak, retries, uuid, timer] {
                auto self = weak.lock();
                if (!self) return;
                std::function<void(QurryResult)> own;
                {
                    std::lock_guard lock(self->shared_->mutex);
                    if (self->shared_->retryTimer != timer) return;
                    own = std::exchange(self->shared_->retryCompletion, nullptr);
                }
                platform::GlobalQueue::async([weak, own, retries, uuid] {
                    if (auto engine = weak.lock()) engine->querryStoredMessagesWithRetrys(own, retries - 1, uuid);
                });
            });
        });
    });
}

void MessageHandler::runStoredMessageQuery(std::function<void(QurryResult)> completion)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->connected) {
            completion(QurryResult::error);
            return;
        }
        if (shared_->queryMessagesActive) {
            completion(QurryResult::otherJobInProgress);
            return;
        }
    }
    if (bridge_->getServerConnectionState() != kServerConnected) {
        DazErerLogger::warn("Querry Stored Messges. State is not connected");
        completion(QurryResult::error);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queryMessagesActive) {
            completion(QurryResult::otherJobInProgress);
            return;
        }
        shared_->queryMessagesActive = true;
    }
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, completion] {
        const ChatDate mark = self->now_();
        auto defaults = self->defaults_ ? self->defaults_ : platform::DefaultsSuite::standard();
        ChatDate since = mark;
        if (defaults) {
            if (const auto stored = defaults->object(kLastQueryTimeKey)) {
                if (const auto* seconds = stored->get<double>()) {
                    since = ChatDate(std::chrono::duration_cast<ChatDate::duration>(
                        std::chrono::duration<double>(*seconds)));
                }
            }
        }
        DazErerLogger::info("Will Querry Messages since " +
                            formatInternetDate(std::chrono::floor<std::chrono::seconds>(since)));
        // The library answers when the server has sent its final answer, so
        // a true here means the messages are in: only then the mark moves.
        const bool accepted = self->bridge_->queryMessagesSince(since);
        if (!accepted) {
            {
                std::lock_guard lock(self->shared_->mutex);
                self->shared_->queryMessagesActive = false;
            }
            DazErerLogger::warn("Querry Stored Messges: queryMessagesSince Returned false");
            completion(QurryResult::error);
            return;
        }
        if (defaults) {
            const double seconds = std::chrono::duration<double>(mark.time_since_epoch()).count();
            (void)defaults->set(kLastQueryTimeKey, platform::DefaultsValue(seconds));
        }
        {
            std::lock_guard lock(self->shared_->mutex);
            self->shared_->queryMessagesActive = false;
        }
        completion(QurryResult::done);
    });
}

namespace {
platform::Clock::duration secondsToDuration(double seconds)
{
    if (!(seconds > 0)) return platform::Clock::duration::zero();
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

bool MessageHandler::Shared::queueConnectionWait(
    std::vector<std::shared_ptr<TimeoutableCompletion<std::monostate>>>& waits, double timeoutSeconds,
    Completion& completion)
{
    bool queued = false;
    {
        std::lock_guard lock(mutex);
        queued = started;
        if (queued)
            waits.push_back(std::make_shared<TimeoutableCompletion<std::monostate>>(
                std::move(completion), secondsToDuration(timeoutSeconds)));
    }
    if (!queued) completion(MessageHandlerError(MessageHandlerError::Case::notStarted));
    return queued;
}

void MessageHandler::disconnectClient(double timeoutSeconds, Completion completion)
{
    if (!shared_->queueConnectionWait(shared_->disconnectTimeouts, timeoutSeconds, completion)) return;
    bridge_->disconnectClient();
}

void MessageHandler::reConnectClient(double timeoutSeconds, Completion completion)
{
    if (!shared_->queueConnectionWait(shared_->connectTimeouts, timeoutSeconds, completion)) return;
    bridge_->reConnectClient();
    DazErerLogger::warn("Did Reconnect. Will now Querry Messages.");
}

// ---- sending -------------------------------------------------------------------

KitResult<std::monostate> MessageHandler::sendMessageNormal(const std::optional<std::string>& text, const UUID& msgID,
                                                            const std::string& to,
                                                            const std::optional<std::string>& attachmentDescriptor,
                                                            const std::optional<std::string>& messageAttributes,
                                                            MessageType type, bool secure)
{
    SendMessageModel model;
    model.content = text;
    model.address = to;
    model.sec = secure;
    model.msgId = msgID.uuidString();
    return sendMessageNormal(model, attachmentDescriptor, messageAttributes, type);
}

KitResult<std::monostate> MessageHandler::sendMessageNormal(const SendMessageModel& model,
                                                            const std::optional<std::string>& attachmentDescriptor,
                                                            const std::optional<std::string>& messageAttributes,
                                                            MessageType type)
{
    const std::string descriptor = jsonString(model);
    std::optional<KitError> error;
    const auto prepared = bridge_->prepareMessage(descriptor, attachmentDescriptor, messageAttributes,
                                                  static_cast<int32_t>(type), &error);
    if (!prepared) {
        return error ? *error : dazErerErrorForCode(DuziConstants::GENERIC_ERROR);
    }
    if (!model.sec.value_or(false)) return std::monostate{};
    const int32_t taken = bridge_->doSendMessages(*prepared);
    if (taken != static_cast<int32_t>(prepared->size())) {
        DazErerLogger::error("Seems like not all messages were sent");
    }
    if (taken <= 0) {
        // Nothing reached the send queue: the message did not leave.
        return MessageHandlerError::withStatusCode(DuziConstants::GENERIC_ERROR).toKitError();
    }
    return std::monostate{};
}

// ---- commands, sync messages and receipts ---------------------------------------

const char* MessageHandler::rawValue(Command command)
{
    switch (command) {
    case Command::readReceipt: return "rr";
    case Command::deliveryReceipt: return "dr";
    case Command::deleteMessage: return "dm";
    case Command::ping: return "ping";
    case Command::outgoingMsgSync: return "om";
    case Command::newContext: return "nctx";
    case Command::tryRescan: return "scan";
    case Command::statusFixedChanged: return "sfc";
    }
    return "";
}

std::optional<MessageHandler::Command> MessageHandler::commandFromRaw(const std::string& raw)
{
    for (const auto command : {Command::readReceipt, Command::deliveryReceipt, Command::deleteMessage, Command::ping,
                               Command::outgoingMsgSync, Command::newContext, Command::tryRescan,
                               Command::statusFixedChanged}) {
        if (raw == rawValue(command)) return command;
    }
    return std::nullopt;
}

void MessageHandler::setConversations(std::weak_ptr<MessageHandlerConversations> conversations)
{
    std::lock_guard lock(shared_->mutex);
    shared_->conversations = std::move(conversations);
}

void MessageHandler::sendCommand(const std::optional<std::string>& to, Command command)
{
    sendCommand(to, command, UUID::timeBased());
}

void MessageHandler::sendCommand(const std::optional<std::string>& to, Command command, const std::optional<UUID>& msgID)
{
    DazErerLogger::verbose("Sending Command to user " + to.value_or("") + " with id " +
                           (msgID ? msgID->uuidString() : std::string("-")));
    std::shared_ptr<MessageHandlerConversations> conversations;
    {
        std::lock_guard lock(shared_->mutex);
        conversations = shared_->conversations.lock();
    }
    if (!conversations) {
        DazErerLogger::error("Missing App Repo link in sendCommand");
        return;
    }
    if (!to) {
        DazErerLogger::info("Trying to send Command to Empty user");
        return;
    }
    const auto hasOmemo = conversations->hasOmemo(*to);
    if (!hasOmemo) {
        DazErerLogger::error("Error in Loading Conversation for " + *to);
        return;
    }
    std::weak_ptr<MessageHandler> weak = weak_from_this();
    auto send = [weak, to = *to, command, msgID] {
        auto self = weak.lock();
        if (!self) return;
        SendMessageModel model;
        model.address = to;
        model.content = "";
        if (msgID) model.msgId = msgID->uuidString();
        model.sec = true;
        CommandOrSyncModel payload;
        payload.cmd = std::make_shared<CommandDataModel>();
        payload.cmd->command = rawValue(command);
        payload.cmd->time = std::chrono::floor<std::chrono::seconds>(self->now_());
        const std::string attributes = jsonString(payload);
        DazErerLogger::verbose("Sending Command with message attributes " + attributes);
        auto sent = self->sendMessageNormal(model, std::nullopt, attributes, MessageType::command);
        if (!sent) DazErerLogger::error("Eror in Sending Command " + sent.error().description);
    };
    if (*hasOmemo) {
        DazErerLogger::verbose("Sending Command to user " + *to + " has Omemo.");
        send();
        return;
    }
    DazErerLogger::verbose("Sending Command to user " + *to + " has no Omemo. Will now check");
    checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(*to, [to = *to, send](bool possible) {
        if (possible) {
            DazErerLogger::verbose("Sending Command to user " + to + " has now Omemo. Will now send");
            send();
        } else {
            DazErerLogger::info("Cannot Send Command to user " + to);
        }
    });
}

KitResult<std::monostate> MessageHandler::sendSync(Command command)
{
    return sendSync(command, UUID::timeBased(), ownUser());
}

KitResult<std::monostate> MessageHandler::sendSync(Command command, const std::optional<UUID>& msgID,
                                                   const std::optional<std::string>& originalReceiver)
{
    SendMessageModel model;
    model.address = ownUser();
    model.content = "";
    if (msgID) model.msgId = msgID->uuidString();
    model.sec = true;
    CommandOrSyncModel payload;
    payload.sync = std::make_shared<SynchronizeDataModel>();
    payload.sync->command = rawValue(command);
    payload.sync->orField = originalReceiver;
    payload.sync->time = std::chrono::floor<std::chrono::seconds>(now_());
    DazErerLogger::info("Will Send Sync Command to " + originalReceiver.value_or("-"));
    const std::string attributes = jsonString(payload);
    DazErerLogger::info("did convert json for sync");
    auto sent = sendMessageNormal(model, std::nullopt, attributes, MessageType::sync);
    if (!sent) {
        DazErerLogger::error("Error in Sending sync " + sent.error().description);
        return sent.error();
    }
    DazErerLogger::info("did send Sync.");
    return std::monostate{};
}

KitResult<std::monostate> MessageHandler::sendReadReceipt(const ReceiptMessage& message, bool sendToConversationPartner)
{
    if (message.outgoing) {
        DazErerLogger::error("Will not send ReadReceipt for Outgoing Messages");
        return std::monostate{};
    }
    if (sendToConversationPartner) {
        DazErerLogger::verbose("Will send Read Receipt to remote user " + message.senderName.value_or("-"));
        sendCommand(message.senderName, Command::readReceipt, message.eventIdentifier);
    }
    DazErerLogger::info("Will Send Sync Command to own user.");
    return sendSync(Command::readReceipt, message.eventIdentifier, message.senderName);
}

KitResult<std::monostate> MessageHandler::sendDeliveryReceipt(const ReceiptMessage& message,
                                                              bool sendToConversationPartner)
{
    if (message.outgoing) {
        DazErerLogger::error("Will not send DeliveryReceipt for Outgoing Messages");
        return std::monostate{};
    }
    if (sendToConversationPartner) sendCommand(message.senderName, Command::deliveryReceipt, message.eventIdentifier);
    return std::monostate{};
}

// ---- devices -----------------------------------------------------------------------

std::optional<std::vector<uint8_t>> fingerprint(const DeviceInfo& device)
{
    if (!device.identityKey) return std::nullopt;
    return platform::base64Decode(*device.identityKey);
}

std::vector<DeviceInfo> MessageHandler::deviceInfo(const std::optional<std::string>& user)
{
    if (!started() || !user || user->empty()) return {};
    return bridge_->getDeviceInfoforUser(*user);
}

std::optional<DeviceInfo> MessageHandler::ownDeviceInfo()
{
    if (!started()) return std::nullopt;
    return bridge_->getOwnDeviceInfo();
}

void MessageHandler::readDeviceListFromServer(
    const std::optional<std::string>& user,
    std::function<void(std::optional<std::vector<ServerDeviceInfo>>)> completion)
{
    uint64_t session = 0;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started || !user || user->empty()) {
            session = 0;
        } else {
            session = shared_->session;
        }
    }
    if (session == 0) {
        completion(std::nullopt);
        return;
    }
    auto self = shared_from_this();
    platform::GlobalQueue::async([self, session, user = *user, completion = std::move(completion)] {
        // The library of an ended session must not be touched.
        auto inSession = [&] {
            std::lock_guard lock(self->shared_->mutex);
            return self->shared_->started && self->shared_->session == session;
        };
        if (!inSession()) {
            completion(std::nullopt);
            return;
        }
        auto list = self->bridge_->readDeviceListFromServerForUser(user);
        if (!inSession()) {
            completion(std::nullopt);
            return;
        }
        const std::string own = self->bridge_->getOwnDeviceId();
        if (list) {
            for (const auto& device : *list) {
                if (device.deviceId && *device.deviceId == own) {
                    completion(std::nullopt);
                    return;
                }
            }
        }
        completion(std::move(list));
    });
}

void MessageHandler::checkForShouldUseOmemoIfEncryptionIsNotYetEnabled(const std::string& user,
                                                                       std::function<void(bool)> completion)
{
    std::shared_ptr<MessageHandlerConversations> conversations;
    {
        std::lock_guard lock(shared_->mutex);
        conversations = shared_->conversations.lock();
    }
    if (conversations && conversations->hasOmemo(user).value_or(false)) {
        completion(true);
        return;
    }
    std::weak_ptr<MessageHandlerConversations> weakConversations = conversations;
    readDeviceListFromServer(user, [weakConversations, user, completion = std::move(completion)](
                                       std::optional<std::vector<ServerDeviceInfo>> list) {
        const bool hasDevices = list && !list->empty();
        auto conversations = weakConversations.lock();
        if (!conversations) {
            completion(hasDevices);
            return;
        }
        conversations->setHasOmemo(user, hasDevices);
        completion(conversations->hasOmemo(user).value_or(hasDevices));
    });
}

}  // namespace dazererkit
