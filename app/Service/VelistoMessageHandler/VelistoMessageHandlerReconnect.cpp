// The retry chain, the reconnect timer and the reactions to the engine's
// health reports.
#include <QVLogging/Logger.h>

#include "app/Models/AppErrorStateStore.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/Keychain/QZKeychain.h"
#include "platform/MainQueue.h"
#include "platform/ServerProbe.h"
#include "platform/ServerReturnWatch.h"

#include <string>

namespace app {

double VelistoMessageHandler::disconnectTimeout(int attempt) {
    static constexpr double kTimeouts[] = {2.9, 5.8, 11.6};
    return attempt >= 0 && attempt < 3 ? kTimeouts[attempt] : 26.1;
}

double VelistoMessageHandler::connectTimeout(int attempt) {
    // A connect that meets a closed port waits out its time: the longest
    // stays under 30 s, so a server back meanwhile is tried within that.
    static constexpr double kTimeouts[] = {5.8, 11.6, 23.2};
    return attempt >= 0 && attempt < 3 ? kTimeouts[attempt] : 26.1;
}

void VelistoMessageHandler::scheduleNextChain(std::uint64_t session) {
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(chainBackoffMutex_);
        wait = chainBackoff_.next();
    }
    log().info("Chat server not reached. Next reconnect chain in " + std::to_string(wait.count()) + " ms");
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    const auto generation = chainRetryGeneration_.load();
    platform::MainQueue::asyncAfter(wait, [weak, session, generation] {
        auto self = weak.lock();
        if (!self || self->chainRetryGeneration_.load() != generation || self->session_.load() != session) return;
        if (self->targetConnectionState_.load() != TargetConnectionState::connected) return;
        self->reReconnect();
    });
}

void VelistoMessageHandler::resetChainBackoff() {
    ++chainRetryGeneration_;
    std::lock_guard lock(chainBackoffMutex_);
    chainBackoff_.reset();
}

void VelistoMessageHandler::scheduleReReconnect() {
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->reReconnect();
    });
}

void VelistoMessageHandler::reReconnect() {
    const auto state = appState();
    log().info("Will No try to rerconnet MessageHandler. (Application State: " +
               std::string(state == platform::AppState::foreground ? "active" : platform::toString(state)));
    if (state == platform::AppState::background) {
        log().error("Will NOT try to rereconnect Message Handler. not allowed in background.");
        return;
    }
    if (rereconnectInProgress_.exchange(true)) {
        log().warning("reReconnect Already in Progress will not reReconnect");
        return;
    }
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    const auto session = session_.load();
    const auto chain = chainRetryGeneration_.load();
    env_.engine->disconnectClient(disconnectTimeout(0),
                                  [weak, session, chain](dazererkit::HandlerResult<std::monostate> r) {
                                      if (auto self = weak.lock()) self->attempt(0, r, session, chain);
                                  });
}

void VelistoMessageHandler::attempt(int number, const dazererkit::HandlerResult<std::monostate>& disconnectResult,
                                    std::uint64_t session, std::uint64_t chain) {
    if (session_.load() != session) {
        log().info("Will not Connect. The chat was restarted since the reconnect began");
        rereconnectInProgress_ = false;
        return;
    }
    if (chainRetryGeneration_.load() != chain) {
        // Connected meanwhile; the flag was cleared then and may be a newer chain's.
        log().info("Will not Connect. Connected since the reconnect began");
        return;
    }
    if (disconnectResult)
        log().info("Successfully Discconect. Will now Connect Again");
    else
        log().error("Error in Disconnecting. Will now Connect Again. " + disconnectResult.error().description());
    if (targetConnectionState_.load() != TargetConnectionState::connected) {
        log().info("Will not Connect. Invalid Target Connection State");
        rereconnectInProgress_ = false;
        return;
    }
    // A connect that meets a stopped server fails without a word and waits
    // out its time, and the next step's disconnect of nothing waits out its
    // own: the server back meanwhile would be tried only some 12 s later.
    // Watched, its return is tried at once, as after a dropped connection.
    watchChatServer(++chatServerWatch_, session, chain);
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    env_.engine->reConnectClient(connectTimeout(number), [weak, number, session, chain](dazererkit::HandlerResult<std::monostate> r) {
        auto self = weak.lock();
        if (!self) return;
        if (self->session_.load() != session) {
            self->log().info("Reconnect answer ignored. The chat was restarted since the reconnect began");
            self->rereconnectInProgress_ = false;
            return;
        }
        if (!r && self->chainRetryGeneration_.load() != chain) {
            self->log().info("Reconnect answer ignored. Connected since the reconnect began");
            return;
        }
        if (r) {
            self->log().info("Successfully Connect.");
            self->resetChainBackoff();
            self->rereconnectInProgress_ = false;
            self->setXMPP(static_cast<int>(AppErrorState::ok));
            return;
        }
        const auto error = r.error().description();
        self->setXMPP(static_cast<int>(AppErrorState::error), error);
        self->log().error("Error in Connecting. " + error);
        // Another attempt would be refused with the same password again; the
        // refusal's own restart brings the reloaded one.
        if (r.error().kind() == dazererkit::MessageHandlerError::Case::authFailed) {
            self->rereconnectInProgress_ = false;
            return;
        }
        if (number > 2) {
            self->rereconnectInProgress_ = false;
            self->scheduleNextChain(session);
            return;
        }
        self->env_.engine->disconnectClient(
            disconnectTimeout(number + 1), [weak, number, session, chain](dazererkit::HandlerResult<std::monostate> next) {
                if (auto s = weak.lock()) s->attempt(number + 1, next, session, chain);
            });
    });
}

void VelistoMessageHandler::armReconnectTimer() {
    // Runs on the main queue; a newer arming or an invalidation makes an
    // older timer's firing a no-op.
    const auto generation = ++reconnectTimerGeneration_;
    reconnectTimerArmed_ = true;
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(3000), [weak, generation] {
        auto self = weak.lock();
        if (!self || self->reconnectTimerGeneration_.load() != generation) return;
        if (!self->reconnectTimerArmed_.exchange(false)) return;
        self->background([weak] {
            if (auto s = weak.lock()) s->reconnect(false, [] {});
        });
    });
}

void VelistoMessageHandler::invalidateReconnectTimer() {
    ++reconnectTimerGeneration_;
    reconnectTimerArmed_ = false;
}

void VelistoMessageHandler::onHealthNotification(const dazererkit::HealthStatusModel& healthData) {
    using dazererkit::HealthCode;
    log().info("On HelathNotification with code " + std::to_string(healthData.code));
    switch (healthData.healthCode()) {
        case HealthCode::xmppDisconnected:
            log().infoLC("xmppDisconnected");
            log().error("Heal Notification xmppDisconnected. Setting xmpp State to Error");
            onConnectionLost();
            break;
        case HealthCode::xmppHeartBeat:
            log().info("Did Receive XMPP Hartbeat");
            // The library reports its heartbeat only when the server left
            // its pings unanswered, after it dropped the connection: the
            // chat is down as after an unexpected disconnect, and left alone
            // it would read as connected until the next connect request.
            onConnectionLost();
            break;
        case HealthCode::xmppDisconnectDone:
            log().infoLC("xmppDisconnectDone");
            log().info("XMPP Disconnect Done.");
            if (env_.resetPresenceCache) env_.resetPresenceCache();
            setXMPP(static_cast<int>(AppErrorState::notLogedIn));
            invalidateReconnectTimer();
            break;
        case HealthCode::xmppConnectDone:
            log().infoLC("xmppConnectDone");
            log().info("XMPP Connect Done. Will now set state of .xmpp to ok");
            setXMPP(static_cast<int>(AppErrorState::ok));
            resetChainBackoff();
            // A chain still waiting ends at its next step (its generation
            // moved on) and leaves the flag alone.
            rereconnectInProgress_ = false;
            {
                // The login went through: a later refusal may restart again.
                std::lock_guard lock(refusedMutex_);
                refusedPassword_.reset();
            }
            if (env_.reloadAllPresenceStates) background(env_.reloadAllPresenceStates);
            invalidateReconnectTimer();
            // Messages an earlier run or a failed store left with the library.
            scheduleReceiveRetry();
            if (!executeBetaRescan()) onConnectionCheck();
            checkOwnRosterEntry();
            if (targetConnectionState_.load() == TargetConnectionState::disconnected) {
                log().error(
                    "New XMPP Connection is Established, but Target Connection State is Disconnected. Will now "
                    "Disconnect. Invalid Target Connection State");
                disconnect([] {});
            }
            break;
        case HealthCode::xmppAuthFailed:
            log().errorLC("xmppAuthFailed");
            log().error("XMPP Auth Failed.");
            restartAfterAuthFailure();
            break;
        default: break;
    }
    log().warning("ChatLib Health Info " + std::to_string(healthData.code) + " " + healthData.error.value_or("") + " " +
                  healthData.reason.value_or("") + " " + healthData.type.value_or(""));
}

void VelistoMessageHandler::onConnectionLost() {
    if (env_.resetPresenceCache) env_.resetPresenceCache();
    setXMPP(static_cast<int>(AppErrorState::error));
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->armReconnectTimer();
    });
    watchChatServer(++chatServerWatch_, session_.load(), chainRetryGeneration_.load());
}

bool VelistoMessageHandler::chatServerWatched(std::uint64_t watch, std::uint64_t session, std::uint64_t chain) const {
    return chatServerWatch_.load() == watch && session_.load() == session && chainRetryGeneration_.load() == chain &&
           targetConnectionState_.load() == TargetConnectionState::connected;
}

// A server that went away refuses connections (stopped, restarting) or
// ignores them (its host unreachable); the first one it takes after one it
// refused is its return. A server that takes connections from the start
// (the connection was lost some other way) is left to the retry chain.
void VelistoMessageHandler::watchChatServer(std::uint64_t watch, std::uint64_t session, std::uint64_t chain) {
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    platform::ServerReturnWatch server;
    server.later = [weak, watch, session, chain](std::chrono::milliseconds after, std::function<void()> probe) {
        platform::MainQueue::asyncAfter(after, [weak, watch, session, chain, probe = std::move(probe)] {
            auto self = weak.lock();
            if (self && self->chatServerWatched(watch, session, chain)) self->background(probe);
        });
    };
    server.takesConnections = [weak]() -> std::optional<bool> {
        // The port the chat engine dials on the account's server.
        constexpr std::uint16_t kChatPort = 5222;
        const auto connectLimit = std::chrono::milliseconds(1000);
        auto self = weak.lock();
        if (!self) return std::nullopt;
        const auto info = self->env_.authInfo ? self->env_.authInfo() : framework::QZKeychain::shared().authInfo();
        if (!info || info->imServer.empty()) return std::nullopt;
        return platform::serverTakesConnections(info->imServer, kChatPort, connectLimit);
    };
    server.onOwner = [](std::function<void()> work) { work(); };
    server.wanted = [weak, watch, session, chain] {
        auto self = weak.lock();
        return self && self->chatServerWatched(watch, session, chain);
    };
    server.returned = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->log().info("Chat server takes connections again: reconnecting at once");
        self->env_.engine->reConnectClient(connectTimeout(0), [weak](dazererkit::HandlerResult<std::monostate> r) {
            auto again = weak.lock();
            if (again && !r) again->log().error("Reconnect on the chat server's return failed. " + r.error().description());
        });
    };
    platform::startServerReturnWatch(std::move(server));
}

void VelistoMessageHandler::restartAfterAuthFailure() {
    if (authRestartPending_.exchange(true)) {
        log().info("XMPP Auth Failed while a restart for a refused login is pending. No second restart.");
        return;
    }
    std::weak_ptr<VelistoMessageHandler> weak = weak_from_this();
    auto waitThenRestart = [weak] {
        platform::MainQueue::asyncAfter(std::chrono::milliseconds(2000), [weak] {
            if (auto self = weak.lock()) self->restartOrStayDown();
        });
    };
    if (env_.reloadAuthInfo)
        env_.reloadAuthInfo(waitThenRestart);
    else
        waitThenRestart();
}

void VelistoMessageHandler::restartOrStayDown() {
    // A refused login restarts the chat, but not again and again with the
    // same password: each restart is a new login at the server.
    authRestartPending_ = false;
    const auto password = env_.chatPassword ? env_.chatPassword() : std::nullopt;
    bool stayDown = false;
    {
        std::lock_guard lock(refusedMutex_);
        if (password && refusedPassword_ == password)
            stayDown = true;
        else
            refusedPassword_ = password;
    }
    if (stayDown) {
        log().error("XMPP Auth Failed again with the same password. Chat stays down until the next connect request.");
        ++session_;
        auto r = env_.engine->logOffFromChat("", false);
        if (!r) log().error("error in Shutting down chatlib: " + r.error().description());
        setXMPP(static_cast<int>(AppErrorState::error));
        return;
    }
    shutdownIM();
}

}  // namespace app
