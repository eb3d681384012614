#pragma once
// The application delegate's callbacks beyond launch and life cycle: the
// remote-notification token and its failure, background notifications,
// continued user activities, the handler of an assistant intent, and the
// system's metric and diagnostic payloads. A Linux desktop delivers none of
// these itself; the handlers behave as the delegate's would when fed.
//
// The token is stored as lower-case hex and registered with the server 4 s
// later; the log names it only redacted. Metric payloads (JSON texts) are
// posted to the maker's metrics endpoint and each written to a new
// "<uuid>.json" file in the log folder; diagnostic payloads are written to
// "<uuid>_crash.json" files and logged at severe level, never sent.
//
// Threads: every callback is called on the main thread; the token
// registration and the metric uploads are queued on the main queue; files
// are written on the calling thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVLogging/Logger.h"
#include "app/Util/Extensions/CallRequests.h"
#include "framework/IntentHandling/SendMessageIntentHandler.h"
#include "framework/Intents/IntentInteractionManager.h"

namespace app {

enum class UIBackgroundFetchResult { newData = 0, noData = 1, failed = 2 };

class AppDelegateCallbacks {
public:
    struct Environment {
        // `SharedDefaults.appPushToken`.
        std::function<void(const std::string& hexToken)> storeAppPushToken;
        // The push manager's registration of the stored token; the
        // completion gets the result's description.
        std::function<void(double sanityInterval, std::function<void(std::string)> completion)> registerAppPushToken;
        std::function<void(std::function<void()>)> mainQueue;
        std::function<void(double seconds, std::function<void()>)> mainAfter;
        // Posts one metric JSON to the metrics endpoint.
        std::function<void(const std::string& json)> sendMetric;
        std::function<std::filesystem::path()> logDirectory;
        std::function<std::string()> newUUID;
        // Makes the send-message handler (once per process).
        std::function<std::shared_ptr<framework::SendMessageIntentHandler>()> makeSendMessageIntentHandler;
        std::shared_ptr<CallRequests> callRequests;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    static constexpr double kTokenRegistrationDelay = 4.0;
    static constexpr double kTokenSanityInterval = 3.0;

    explicit AppDelegateCallbacks(Environment environment);

    // Lower-case hex, two digits a byte.
    static std::string hexEncodedString(const std::vector<std::uint8_t>& bytes);

    void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<std::uint8_t>& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    void didReceiveRemoteNotification(std::function<void(UIBackgroundFetchResult)> fetchCompletionHandler);
    bool continueUserActivity(const uikit::UserActivity& activity, const CallRequests::Window& window);
    // The handler of an intent: the send-message handler, none for any other.
    std::shared_ptr<framework::SendMessageIntentHandler> handlerFor(const framework::Intent& intent);
    // JSON texts of the payloads, in the delivered order.
    void didReceiveMetricPayloads(const std::vector<std::string>& payloads);
    void didReceiveDiagnosticPayloads(const std::vector<std::string>& payloads);

private:
    qvlogging::Logger& log() const { return *env_.logger; }
    std::optional<std::filesystem::path> prepareLogDirectory();
    void writeMetricFile(const std::filesystem::path& file, const std::string& json);

    Environment env_;
    std::shared_ptr<framework::SendMessageIntentHandler> sendMessageIntentHandler_;
};

}  // namespace app
