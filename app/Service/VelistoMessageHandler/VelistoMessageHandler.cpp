/*
 * Starts, reconnects, disconnects and logs off the chat engine, and writes the progress of a start
 * to the error-state store. The wanted connection state leads: update() records it, then calls
 * reconnect() or disconnect(), and reconnect() gives up unless a connection is wanted. When the
 * engine turns out not to be started, reconnect() goes through the environment's start-up instead.
 * Callbacks that may outlive the handler hold it weakly, yet still run the caller's completion.
 * One atomic flag admits a single start() at a time, so each way out of a start has to clear it.
 */
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"

#include <QVLogging/Logger.h>
#include <QVLogging/LoggerProvider.h>

#include "app/Models/AppErrorStateStore.h"
#include "framework/Models/ChatDatabasePaths.h"
#include "platform/AppLifecycle.h"
#include "platform/DeviceIdentification.h"
#include "platform/GlobalQueue.h"
#include "platform/MainQueue.h"

namespace app {

std::string VelistoMessageHandlerError::description() const {
    switch (kind) {
        case Kind::messageHandler:
            // Without an inner error the text is "messageHandler()".
            return "messageHandler(" + (messageHandlerError ? messageHandlerError->description() : std::string()) + ")";
        case Kind::underlying: return "underlying(" + underlying + ")";
        case Kind::unknown: return "unknown";
        case Kind::startupInProgress: return "startupInProgress";
        case Kind::invalidTargetConnectionState: return "invalidTargetConnectionState";
    }
    // Reached only by a value outside the enumeration; each named kind returns above.
    return "unknown";
}

std::string_view toString(VelistoMessageHandler::TargetConnectionState state) {
    return state == VelistoMessageHandler::TargetConnectionState::connected ? "connected" : "disconnected";
}

// The steps that hand out weak references stand here and not in the constructor, because a weak
// reference needs a shared_ptr that already owns the object.
std::shared_ptr<VelistoMessageHandler> VelistoMessageHandler::make(Environment environment) {
    auto self = std::make_shared<VelistoMessageHandler>(Key{}, std::move(environment));
    using State = TargetConnectionState;
    if (platform::MainQueue::isMainThread()) {
        // A handler made in the background begins as disconnected, so reconnect() turns requests
        // down until update() asks for a connection.
        self->targetConnectionState_ =
            self->appState() == platform::AppState::background ? State::disconnected : State::connected;
    } else {
        self->log().error("Init of VelistoMessageHandler should be in Main Thread");
        // A provisional value: the application state is read later on the main thread, and the
        // result replaces it.
        self->targetConnectionState_ = State::connected;
        std::weak_ptr<VelistoMessageHandler> weak = self;
        platform::MainQueue::async([weak] {
            if (auto strong = weak.lock())
                strong->targetConnectionState_ =
                    strong->appState() == platform::AppState::background ? State::disconnected : State::connected;
        });
    }
    self->checkandReleasFileLock();
    std::weak_ptr<VelistoMessageHandler> weak = self;
    self->background([weak] {
        if (auto strong = weak.lock()) strong->observeKurzwahlen();
    });
    return self;
}

VelistoMessageHandler::VelistoMessageHandler(Key, Environment environment) : env_(std::move(environment)) {
    if (!env_.repository) env_.repository = std::make_shared<framework::ChatRepository>();
    if (!env_.chatLibDBPath)
        env_.chatLibDBPath = [](const std::optional<std::string>& user) {
            return std::filesystem::path(framework::ChatDatabasePaths::chatLibDBPath(user));
        };
    if (!env_.appRepositoryDBPath)
        env_.appRepositoryDBPath = [](const std::optional<std::string>& user) {
            return std::filesystem::path(framework::ChatDatabasePaths::appRepositoryDBPath(user));
        };
}

platform::AppState VelistoMessageHandler::appState() const {
    return env_.applicationState ? env_.applicationState() : platform::AppLifecycle::shared().current();
}

AppErrorStateStore& VelistoMessageHandler::store() const {
    return env_.errorStateStore ? *env_.errorStateStore : AppErrorStateStore::shared();
}

qvlogging::Logger& VelistoMessageHandler::log() const {
    return env_.logger ? *env_.logger : *qvlogging::LoggerProvider::shared();
}

void VelistoMessageHandler::background(std::function<void()> work) const {
    // The environment's own function decides when and where the work runs; callers can't count on
    // it being finished, or still waiting, on return.
    if (env_.background)
        env_.background(std::move(work));
    else
        platform::GlobalQueue::async(std::move(work));
}

void VelistoMessageHandler::setXMPP(int state, const std::optional<std::string>& error, int xmppError) {
    std::optional<AppErrorStateStore::XMPPError> kind;
    // A negative value means that there is no particular kind of error. Both numbers are cast
    // unchecked, so callers must pass values of the enumerations.
    if (xmppError >= 0) kind = static_cast<AppErrorStateStore::XMPPError>(xmppError);
    store().set(static_cast<AppErrorState>(state), AppErrorStateStore::Key::xmpp, error, kind);
}

// The completion runs exactly once, before start() returns. It gets nullopt once the engine has
// given a result code, even -1 or -2; those failures show in the error-state store instead.
void VelistoMessageHandler::start(const dazererkit::SetupData& setupData, StartCompletion completion) {
    // One step: of two overlapping starts only the first gets past here.
    if (startupInProgress_.exchange(true)) {
        log().info("Startup in progress.");
        // The flag stays set here, because it belongs to the start that is still running.
        completion(VelistoMessageHandlerError{VelistoMessageHandlerError::Kind::startupInProgress, {}, {}});
        return;
    }
    log().info("VMH: Will start MessageHandler");
    setXMPP(static_cast<int>(AppErrorState::inProgress));
    addCallback();

    const auto hardwareIdentifier = env_.hardwareIdentifier ? env_.hardwareIdentifier() : std::nullopt;
    if (!hardwareIdentifier) {
        // Left set, the flag would turn away each later start as already in progress.
        startupInProgress_ = false;
        completion(VelistoMessageHandlerError{VelistoMessageHandlerError::Kind::underlying, {},
                                              "Missing Hardware Identifier"});
        return;
    }
    const auto deviceName = env_.deviceName ? env_.deviceName() : platform::DeviceIdentification::deviceName();
    const dazererkit::ExtendedSetupData extended(deviceName, *hardwareIdentifier, false);
    auto result = env_.engine->start(setupData, extended);
    if (!result) {
        startupInProgress_ = false;
        const auto& error = result.error();
        // An engine that is already running counts as success: the state becomes ok and the caller
        // gets no error, but the own presence is not refreshed.
        if (error.kind() == dazererkit::MessageHandlerError::Case::alreadyStarted) {
            setXMPP(static_cast<int>(AppErrorState::ok));
            completion(std::nullopt);
            return;
        }
        completion(VelistoMessageHandlerError{VelistoMessageHandlerError::Kind::messageHandler, error, {}});
        return;
    }
    log().warning("CSP: Did Start MessageHandler");
    setXMPP(static_cast<int>(AppErrorState::ok));
    log().error("Successfull Register MessageHandler");
    switch (*result) {
        case 1:
            if (env_.refreshOwnPresence) {
                // The function is copied, so the delayed task needs the handler only to reach its
                // background queue. If the handler is gone when the delay ends, the refresh is
                // dropped.
                auto refresh = env_.refreshOwnPresence;
                std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
                platform::MainQueue::asyncAfter(env_.ownPresenceRefreshDelay, [weak, refresh] {
                    if (auto strong = weak.lock()) strong->background(refresh);
                });
            }
            break;
        case 0: break;
        // Replaces the ok written just before the switch.
        case -1: setXMPP(static_cast<int>(AppErrorState::error)); break;
        case -2:
            // Carries an error kind as well, which lets readers of the store tell this result from
            // the plain error of -1.
            setXMPP(static_cast<int>(AppErrorState::error), std::nullopt,
                    static_cast<int>(AppErrorStateStore::XMPPError::imStartUPDBError));
            break;
        default: log().error("Unknown result " + std::to_string(*result)); break;
    }
    // Cleared before the completion, so that a completion which calls start() again is not
    // refused.
    startupInProgress_ = false;
    completion(std::nullopt);
}

void VelistoMessageHandler::update(TargetConnectionState targetState, bool allowStartup,
                                   std::function<void()> completion) {
    // Stored first, because reconnect() reads it: with the old value still in place, a connect
    // request after a disconnect would be turned down.
    targetConnectionState_ = targetState;
    log().info("CSP: Update TargetState Connection: " + std::string(toString(targetState)));
    if (targetState == TargetConnectionState::disconnected) {
        disconnect(std::move(completion));
        return;
    }
    // A connect request ends the wait after a login refused twice.
    {
        std::lock_guard lock(refusedMutex_);
        refusedPassword_.reset();
    }
    reconnect(allowStartup, std::move(completion));
}

// The completion says that the attempt is over, not that it succeeded; it also runs when no
// connection is wanted, after a refused login and when a later retry has been scheduled.
void VelistoMessageHandler::reconnect(bool allowStartup, std::function<void()> completion) {
    if (!completion) completion = [] {};
    if (targetConnectionState_.load() != TargetConnectionState::connected) {
        log().info("Will not Connect. Invalid Target Connection State");
        completion();
        return;
    }
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    env_.engine->reConnectClient(5.8, [weak, allowStartup, completion](dazererkit::HandlerResult<std::monostate> r) {
        auto self = weak.lock();
        if (!self) {
            completion();
            return;
        }
        if (r) {
            self->log().info("Successfully reconnected XMPP");
            completion();
            return;
        }
        const auto& error = r.error();
        // An engine that was never started has no connection to restore, so the whole start-up
        // runs in place of a reconnect.
        if (error.kind() == dazererkit::MessageHandlerError::Case::notStarted) {
            self->log().error("Error in Reconnecting to XMPP error " + error.description());
            // Moves to the main thread, where the application state is read for the start-up. The
            // handler may end in the meantime, hence the second lock of the weak reference.
            platform::MainQueue::async([weak, allowStartup, completion] {
                auto strong = weak.lock();
                if (!strong || !strong->env_.startIM) {
                    if (strong) strong->log().error("Error in Reconnecting With StartIM to XMPP error no start-up");
                    completion();
                    return;
                }
                strong->env_.startIM(true, strong->appState(), allowStartup,
                                     [weak, completion](std::optional<std::string> startError) {
                                         if (auto s = weak.lock()) {
                                             if (!startError)
                                                 s->log().info("Successfully started up IM after error in Reconnect.");
                                             else
                                                 s->log().error("Error in Reconnecting With StartIM to XMPP error " +
                                                                *startError);
                                         }
                                         // Stands outside the check above, so the caller is
                                         // answered even when the handler has ended during the
                                         // start-up.
                                         completion();
                                     });
            });
            return;
        }
        if (error.kind() == dazererkit::MessageHandlerError::Case::authFailed) {
            // A retry chain would log in again and again with the password
            // just refused (a server may lock the account for that); the
            // refusal's health report restarts the chat with the reloaded one.
            self->log().error("Error in Reconnecting to XMPP error " + error.description() +
                              " Will not rereconnect: the chat restarts with the reloaded password");
            completion();
            return;
        }
        self->log().error("Error in Reconnecting to XMPP error " + error.description() + " Will now rereconnect");
        // Other failures may pass, so another attempt is scheduled. The completion runs now and
        // does not wait for it.
        self->scheduleReReconnect();
        completion();
    });
}

// The completion runs as soon as the request has been handed to the engine. A caller that has to
// wait for the engine's answer needs disconnectClient() instead.
void VelistoMessageHandler::disconnect(std::function<void()> completion) {
    log().info("Will now Disconnect Message Handler");
    env_.engine->disconnectClient(15.0, [](const dazererkit::HandlerResult<std::monostate>&) {});
    if (completion) completion();
}

// Works as a restart: after the log-off the environment starts the chat again. A failed log-off is
// logged and does not stop that.
void VelistoMessageHandler::shutdownIM() {
    ++session_;
    auto r = env_.engine->logOffFromChat("", false);
    if (!r) log().error("error in Shutting down chatlib: " + r.error().description());
    if (env_.initializeCacheAndStartupIM) env_.initializeCacheAndStartupIM();
}

// Logs off without starting again. The engine is given the path of the user's chat library
// database, while the app repository's file is removed here, after the log-off and even if that
// failed.
void VelistoMessageHandler::shutdownImAndRemove(const std::optional<std::string>& user, bool removeMessages) {
    const auto store = env_.chatLibDBPath ? env_.chatLibDBPath(user) : std::filesystem::path();
    ++session_;
    auto r = env_.engine->logOffFromChat(store.string(), true);
    if (!r) log().error("error in Shutting down chatlib: " + r.error().description());
    // Without `removeMessages` the app repository's file stays on disk.
    if (!removeMessages || !env_.appRepositoryDBPath) return;
    std::error_code ec;
    // With an error code, remove() reports failures there instead of throwing. A file that does
    // not exist is no error, so a repeated call logs nothing.
    std::filesystem::remove(env_.appRepositoryDBPath(user), ec);
    if (ec) log().error("error in Remoging App Repository: " + ec.message());
}

// ---- MessengerLink ----

void VelistoMessageHandler::disconnectClient(double timeoutSeconds, std::function<void()> completion) {
    // Success and failure both end in the same completion, which is not told the result. An empty
    // completion is allowed.
    env_.engine->disconnectClient(timeoutSeconds, [completion](const dazererkit::HandlerResult<std::monostate>&) {
        if (completion) completion();
    });
}

bool VelistoMessageHandler::started() { return env_.engine->started(); }

void VelistoMessageHandler::updateTargetStateConnected(bool allowStartup) {
    update(TargetConnectionState::connected, allowStartup, [] {});
}

void VelistoMessageHandler::startIM(bool retry, platform::AppState applicationState, bool allowStartInBackground) {
    // The outcome is dropped here; a caller that needs it can't learn it from this method. Without
    // a start-up function in the environment nothing happens.
    if (env_.startIM) env_.startIM(retry, applicationState, allowStartInBackground, [](std::optional<std::string>) {});
}

}  // namespace app
