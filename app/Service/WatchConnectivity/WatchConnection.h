#pragma once
// The program's end of the link to a companion watch application: it
// activates the watch session once, reports once per activation whether a
// watch is paired and has the companion installed, logs application-context
// updates and answers every watch message exactly once. The watch only ever
// asks for a login token; this program hands out none and answers every
// request with an error record.
//
// A Linux desktop has no watch support: the program never makes one. The
// session is an interface so that the link can be driven (by tests) as the
// platform would drive it.
//
// Threads: the callbacks run on the session's own delivery queue and the
// replies are given there; the object does not switch threads.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QVLogging/Logger.h"
#include "framework/EventTracker/CodableEvent.h"
#include "framework/EventTracker/EventTrackerEvent.h"

namespace app {

class WatchSessionDelegate;

// Messages and contexts travel as JSON objects.
class WatchSession {
public:
    enum class ActivationState { notActivated = 0, inactive = 1, activated = 2 };
    virtual ~WatchSession() = default;
    virtual void setDelegate(std::weak_ptr<WatchSessionDelegate> delegate) = 0;
    virtual void activate() = 0;
    virtual bool isPaired() const = 0;
    virtual bool isWatchAppInstalled() const = 0;
};

class WatchSessionDelegate {
public:
    using ReplyHandler = std::function<void(const std::string& replyJSON)>;
    virtual ~WatchSessionDelegate() = default;
    virtual void activationDidComplete(WatchSession& session, WatchSession::ActivationState state,
                                       const std::optional<std::string>& error) = 0;
    virtual void sessionDidBecomeInactive(WatchSession& session) = 0;
    virtual void sessionDidDeactivate(WatchSession& session) = 0;
    virtual void didReceiveApplicationContext(WatchSession& session, const std::string& contextJSON) = 0;
    virtual void didReceiveMessage(WatchSession& session, const std::string& messageJSON, ReplyHandler replyHandler) = 0;
};

class WatchConnection final : public WatchSessionDelegate, public std::enable_shared_from_this<WatchConnection> {
public:
    struct Environment {
        std::function<void(framework::EventTrackerEvent, const framework::EventMetadata&)> track;
        std::function<void(const std::string& name)> startBackgroundTask;
        std::function<void(const std::string& name)> endBackgroundTask;
        std::function<std::string()> newUUID;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    // Makes itself the session's delegate and activates the session.
    static std::shared_ptr<WatchConnection> make(std::shared_ptr<WatchSession> session, Environment environment);

    const std::shared_ptr<WatchSession>& wcSession() const { return wcSession_; }

    void activationDidComplete(WatchSession& session, WatchSession::ActivationState state,
                               const std::optional<std::string>& error) override;
    void sessionDidBecomeInactive(WatchSession&) override {}
    void sessionDidDeactivate(WatchSession&) override {}
    void didReceiveApplicationContext(WatchSession& session, const std::string& contextJSON) override;
    void didReceiveMessage(WatchSession& session, const std::string& messageJSON, ReplyHandler replyHandler) override;

private:
    WatchConnection(std::shared_ptr<WatchSession> session, Environment environment);
    qvlogging::Logger& log() const { return *env_.logger; }

    std::shared_ptr<WatchSession> wcSession_;
    Environment env_;
};

}  // namespace app
