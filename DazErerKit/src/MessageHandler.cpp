#include "DazErerKit/MessageHandler.h"

#include <utility>

#include <platform/GlobalQueue.h>
#include <platform/MainQueue.h>

#include "DazErerKit/DBLockChangeObserver.h"
#include "DazErerKit/DazErerError.h"
#include "DazErerKit/DazErerLogger.h"

#include "MessageHandlerShared.h"

namespace dazererkit {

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
    if (std::optional<MessageHandlerError> refused = claimStart(attempt)) return *refused;
    // The library gets the level through the start itself.
    DazErerLogger::setLogVerbosityLevel(setupData.loglevel);
    watchDatabaseLock(setupData);
    reportSlowStart(attempt);
    markFirstQueryStart();

    // The connection state comes only from the library's health reports on
    // the notify road: it is open for every start, with or without an
    // application's notify handler (a start without one never became
    // connected).
    installNotifyCallback();

    std::optional<KitError> error;
    const int result = bridge_->startWithSetupData(setupData, extended, &error);
    // A negative result is a failed start, with or without the bridge's
    // description.
    if (error || result < 0) return failStart(error, result);
    finishStart(setupData, result);
    return result;
}

// Marks a start in progress and numbers it, or says why none may begin.
std::optional<MessageHandlerError> MessageHandler::claimStart(uint64_t& attempt)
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
    return std::nullopt;
}

// A new watcher of the database lock file for this start; the one of an
// earlier start is released outside the lock.
void MessageHandler::watchDatabaseLock(const SetupData& setupData)
{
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
}

// The watchdog only reports a slow start: the start keeps the engine
// busy until the library returns, so no second start can enter it.
void MessageHandler::reportSlowStart(uint64_t attempt)
{
    platform::MainQueue::asyncAfter(startupTimeout_, [shared = shared_, attempt] {
        std::lock_guard lock(shared->mutex);
        if (shared->startupInProgress && shared->startAttempt == attempt) {
            DazErerLogger::info("Timeout for startupInProgress. The library start still runs");
        }
    });
}

MessageHandlerError MessageHandler::failStart(const std::optional<KitError>& error, int result)
{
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

void MessageHandler::finishStart(const SetupData& setupData, int result)
{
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


}  // namespace dazererkit