/*
 * Maps a settings page to its link and opens it on the main queue. The free `openAppSettings`
 * wires up a short-lived `SystemSettingsOpener`, whose queued job checks the link, opens it and
 * logs the outcome.
 */
#include "app/Util/Extensions/SystemPreferenceTarget.h"

#include <QUrl>

#include "QVLogging/LoggerProvider.h"
#include "app/Util/Extensions/QtUrlOpener.h"
#include "platform/MainQueue.h"

namespace app {

std::string_view systemPreferenceURL(SystemPreferenceTarget target) {
    switch (target) {
        case SystemPreferenceTarget::notification:
            return "x-apple.systempreferences:com.apple.preference.notifications";
        case SystemPreferenceTarget::general: return "x-apple.systempreferences:";
        case SystemPreferenceTarget::microphone:
            return "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
        case SystemPreferenceTarget::contacts:
            return "x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts";
    }
    // Reached only by a value outside the enumerators, which then gets the general page.
    return "x-apple.systempreferences:";
}

SystemSettingsOpener::SystemSettingsOpener(Environment environment) : env_(std::move(environment)) {}

void SystemSettingsOpener::openAppSettings(SystemPreferenceTarget target) {
    // The job takes a copy and not `this`, because the opener may be gone before it runs, as the
    // temporary in the free function is.
    auto env = env_;
    env_.mainQueue([env, target] { SystemSettingsOpener(env).open(target); });
}

void SystemSettingsOpener::open(SystemPreferenceTarget target) {
    const std::string text(systemPreferenceURL(target));
    if (!env_.isURL(text)) {
        env_.logger->error("Could not convert " + text + " to url");
        return;
    }
    const bool opened = env_.open(text);
    env_.logger->info(std::string("did open URL with success: ") + (opened ? "true" : "false"));
}

void openAppSettings(SystemPreferenceTarget target) {
    SystemSettingsOpener::Environment env;
    env.mainQueue = [](std::function<void()> work) { platform::MainQueue::async(std::move(work)); };
    // Parses as strictly as the opener does, so both agree on what a link is.
    env.isURL = [](const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid(); };
    env.open = makeQtUrlOpener();
    env.logger = qvlogging::LoggerProvider::shared();
    SystemSettingsOpener(std::move(env)).openAppSettings(target);
}

}  // namespace app
