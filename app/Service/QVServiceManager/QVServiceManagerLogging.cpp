#include <map>

#include "QVLogging/LogConfiguration.h"
#include "QVLogging/LoggerProvider.h"
#include "VelistoRestConnector/RestLogTag.h"
#include "app/Service/QVServiceManager/LogFileGroup.h"
#include "app/Service/QVServiceManager/QVServiceManager.h"
#include "app/Service/QVServiceManager/SIPLoggerAdapter.h"
#include "app/Service/QVServiceManager/ServiceLogging.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "pjsipkit/SIPLogfileManager.h"
#include "pjsipkit/SIPRuntimeManager.h"
#include "platform/RuntimeLog.h"

namespace app {

namespace {
// Far above what one call site writes in a second in normal use (a SIP
// trace included), far below a flood.
constexpr std::uint64_t kLogLinesPerSitePerSecond = 200;
}  // namespace

std::int32_t sipStackLogLevel(qvlogging::VerbosityLevel verbosity) {
    switch (verbosity) {
        case qvlogging::VerbosityLevel::off: return 0;
        case qvlogging::VerbosityLevel::error: return 2;
        case qvlogging::VerbosityLevel::warning: return 3;
        case qvlogging::VerbosityLevel::info: return 4;
        case qvlogging::VerbosityLevel::debug: return 5;
        case qvlogging::VerbosityLevel::verbose: return 6;
    }
    return 0;
}

void ServiceLogging::configureLogger() {
    using qvlogging::Tag;
    const auto& log = qvlogging::LoggerProvider::shared();
    const qvlogging::LogLevel level =
        qvlogging::currentLogLevel(framework::SharedDefaults::shared().preferedVerbosityLevel.wrappedValue());
    const Tag rest{velisto::kRestLogTag};
    qvlogging::LogConfiguration::shared().configureLogger(log, level, {}, true,
                                                          std::vector<Tag>{Tag::pjsua(), Tag::dazerer()},
                                                          {{Tag::pjsua()}, {Tag::dazerer()}, {rest}});
    // A burst (a thousand new chat partners at once) must not write megabytes
    // in a second and rotate away the history a problem report needs.
    log->setLineRateLimit(kLogLinesPerSitePerSecond);
    const qvlogging::LogSource here("configureLogger()", __FILE__, __LINE__);
    log->error(kAppStartText, here);
    log->error(QVServiceManager::sharedInstance()->logging().logHeader(), here);
    // The runtime's own lines (a settings file set aside among them, also
    // one read before this logger existed) go to the program's log.
    platform::RuntimeLog::setHandler([log](platform::LogLevel level, std::string_view text) {
        using L = qvlogging::LogLevel;
        const L to = level == platform::LogLevel::error     ? L::error
                     : level == platform::LogLevel::warning ? L::warning
                     : level == platform::LogLevel::info    ? L::info
                                                            : L::debug;
        log->log(to, std::string(text), qvlogging::LogSource("runtime", __FILE__, __LINE__));
    });
    sip::SIPLogfileManager::shared().updateLogger(std::make_shared<SIPLoggerAdapter>(log->taggedLogger(Tag::pjsua())));
}

void ServiceLogging::applySIPLogLevel() {
    const ServiceEnvironment& env = owner_.environment();
    auto defaults = env.sharedDefaults;
    auto setLevel = env.setSIPStackLogLevel;
    auto apply = [defaults, setLevel] {
        const std::int32_t level = sipStackLogLevel(defaults->preferedVerbosityLevel.wrappedValue());
        if (setLevel) {
            setLevel(level);
        } else {
            sip::SIPLogfileManager::shared().setLevelForLogging(level);
        }
    };
    if (env.whenSIPRuntimeReady) {
        env.whenSIPRuntimeReady(std::move(apply));
    } else {
        sip::SIPRuntimeManager::runWhenRunning([apply](sip::Result<void>) { apply(); });
    }
}

std::shared_ptr<ServiceLogging> ServiceLogging::shared() { return serviceLogging(QVServiceManager::sharedInstance()); }

std::shared_ptr<ServiceLogging> serviceLogging(const std::shared_ptr<QVServiceManager>& manager) {
    if (!manager) return nullptr;
    return {manager, &manager->logging()};
}

std::vector<LogFileGroup> LogFileGroup::loadAll() {
    return group(qvlogging::LogConfiguration::shared().allFilesInLogDirectory());
}

std::vector<LogFileGroup> LogFileGroup::group(const std::vector<std::filesystem::path>& files) {
    std::map<std::string, std::vector<std::filesystem::path>> byTitle;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        byTitle[name.substr(0, name.find('_'))].push_back(file);
    }
    std::vector<LogFileGroup> groups;
    groups.reserve(byTitle.size());
    for (auto& [title, urls] : byTitle) groups.push_back({title, std::move(urls)});
    return groups;
}

}  // namespace app
