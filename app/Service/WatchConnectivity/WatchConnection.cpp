/*
 * Answers a paired watch and reports its setup as a usage event. make ties the connection to its
 * session and starts activation; from then on the session calls in through the delegate methods.
 * An activation result becomes one tracked event, an application context is only logged, and a
 * message is decoded and answered through its reply handler. Logins are not served here, so each
 * reply carries an error text.
 */
#include "app/Service/WatchConnectivity/WatchConnection.h"

#include "framework/Watch/WatchExchange.h"

namespace app {

namespace {

std::string watchActivationText(WatchSession::ActivationState state) {
    switch (state) {
        case WatchSession::ActivationState::notActivated: return "notActivated";
        case WatchSession::ActivationState::inactive: return "inactive";
        case WatchSession::ActivationState::activated: return "activated";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

}  // namespace

WatchConnection::WatchConnection(std::shared_ptr<WatchSession> session, Environment environment)
    : wcSession_(std::move(session)), env_(std::move(environment)) {}

// The delegate is set from a shared pointer, which does not exist yet inside the constructor,
// hence this factory. It is set before activate so that the activation result finds a receiver.
std::shared_ptr<WatchConnection> WatchConnection::make(std::shared_ptr<WatchSession> session, Environment environment) {
    std::shared_ptr<WatchConnection> connection(new WatchConnection(std::move(session), std::move(environment)));
    connection->wcSession_->setDelegate(connection);
    connection->wcSession_->activate();
    return connection;
}

void WatchConnection::activationDidComplete(WatchSession& session, WatchSession::ActivationState state,
                                            const std::optional<std::string>& error) {
    log().info("WSSesscionActivationSate " + watchActivationText(state));
    if (error) log().error("WCSession activation error " + *error);
    // Starts from "not paired" and is replaced by the first match. An installed app wins without
    // asking about pairing; a paired watch without the app gives appleWatchNotInstalled.
    framework::EventTrackerEvent event = framework::EventTrackerEvent::appleWatchNotPaired;
    if (session.isWatchAppInstalled()) {
        event = framework::EventTrackerEvent::appleWatchInstalled;
    } else if (session.isPaired()) {
        event = framework::EventTrackerEvent::appleWatchNotInstalled;
    }
    env_.track(event, {});
}

void WatchConnection::didReceiveApplicationContext(WatchSession&, const std::string& contextJSON) {
    log().info("WCSession didReceiveApplicationContect " + contextJSON);
}

void WatchConnection::didReceiveMessage(WatchSession&, const std::string& messageJSON, ReplyHandler replyHandler) {
    // The fresh UUID gives each message its own task name, so overlapping messages do not end each
    // other's background task. The same name must be passed to the start and end calls.
    const std::string taskName = "Watch-" + env_.newUUID();
    env_.startBackgroundTask(taskName);
    framework::iOSToWatchExchangeFormat reply;
    // The decoder reads a bounded text and names a failing field, never the
    // message's content.
    const auto request = framework::WatchToIOSExchangeFormat::fromJSON(messageJSON);
    // Each branch fills the reply, so the watch gets one answer whether the text cannot be
    // decoded, holds no request or asks for a login.
    if (!request.ok()) {
        reply = framework::iOSToWatchExchangeFormat::withErrorMessage(request.error().message);
    } else if (!request.value().oauthRequest) {
        reply = framework::iOSToWatchExchangeFormat::withErrorMessage("missing request");
    } else {
        env_.track(framework::EventTrackerEvent::errorCallToUnimplementedFeature, {{"feature", "request watch oauth"}});
        reply = framework::iOSToWatchExchangeFormat::withErrorMessage("not logged in ");
    }
    // The record always encodes as a JSON object.
    replyHandler(reply.toJSON());
    env_.endBackgroundTask(taskName);
}

}  // namespace app
