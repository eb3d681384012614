#include "app/Util/Extensions/AppDelegateCallbacks.h"

#include <fstream>
#include <system_error>
#include "platform/Paths.h"

namespace app {

namespace {

bool isValidUtf8Metric(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::string callbackIntentClassName(const framework::Intent& intent) {
    switch (intent.index()) {
        case 0: return "INStartCallIntent";
        case 1: return "INSendMessageIntent";
        case 2: return "UpdateStatusIntent";
        default: return "DNDChangeIntent";
    }
}

}  // namespace

AppDelegateCallbacks::AppDelegateCallbacks(Environment environment) : env_(std::move(environment)) {}

std::string AppDelegateCallbacks::hexEncodedString(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

void AppDelegateCallbacks::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<std::uint8_t>& deviceToken) {
    env_.storeAppPushToken(hexEncodedString(deviceToken));
    auto env = env_;
    env_.mainAfter(kTokenRegistrationDelay, [env] {
        env.registerAppPushToken(kTokenSanityInterval, [logger = env.logger](std::string result) { logger->info(result); });
    });
    // The token addresses this device: the log says only that one came.
    log().verbose("didRegister <redacted>");
}

void AppDelegateCallbacks::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    log().error("didRegsitererror " + error);
}

void AppDelegateCallbacks::didReceiveRemoteNotification(std::function<void(UIBackgroundFetchResult)> fetchCompletionHandler) {
    fetchCompletionHandler(UIBackgroundFetchResult::newData);
}

bool AppDelegateCallbacks::continueUserActivity(const uikit::UserActivity& activity, const CallRequests::Window& window) {
    log().info("Continue User Acticity " + activity.activityType);
    if (env_.callRequests) env_.callRequests->handleUserActivie(activity, window);
    return true;
}

std::shared_ptr<framework::SendMessageIntentHandler> AppDelegateCallbacks::handlerFor(const framework::Intent& intent) {
    if (std::holds_alternative<framework::SendMessageIntent>(intent)) {
        if (!sendMessageIntentHandler_) sendMessageIntentHandler_ = env_.makeSendMessageIntentHandler();
        return sendMessageIntentHandler_;
    }
    log().info("Unknown Handler for intent. " + callbackIntentClassName(intent));
    return nullptr;
}

std::optional<std::filesystem::path> AppDelegateCallbacks::prepareLogDirectory() {
    const auto directory = env_.logDirectory();
    std::error_code ignored;
    platform::createPrivateFolders(directory, ignored);
    return directory;
}

void AppDelegateCallbacks::writeMetricFile(const std::filesystem::path& file, const std::string& json) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << json;
}

void AppDelegateCallbacks::didReceiveMetricPayloads(const std::vector<std::string>& payloads) {
    log().info("Did receive metric Payload");
    const auto directory = prepareLogDirectory();
    for (const auto& json : payloads) {
        env_.mainQueue([send = env_.sendMetric, json] { send(json); });
        writeMetricFile(*directory / (env_.newUUID() + ".json"), json);
    }
}

void AppDelegateCallbacks::didReceiveDiagnosticPayloads(const std::vector<std::string>& payloads) {
    log().info("Did receive metric Diagnostic Payload");
    const auto directory = prepareLogDirectory();
    for (const auto& json : payloads) {
        writeMetricFile(*directory / (env_.newUUID() + "_crash.json"), json);
        if (isValidUtf8Metric(json)) log().severe("MXDiagnosticPayload: " + json);
    }
}

}  // namespace app
