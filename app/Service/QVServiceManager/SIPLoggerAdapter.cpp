#include "app/Service/QVServiceManager/SIPLoggerAdapter.h"

#include <string>
#include <vector>

#include "QVLogging/Logger.h"

namespace app {

namespace {

qvlogging::UserInfo adaptedSIPUserInfo(const sip::SIPLogUserInfo& userInfo) {
    qvlogging::UserInfo adapted;
    auto tags = userInfo.find(SIPLoggerAdapter::kTagsKey);
    if (tags == userInfo.end()) return adapted;
    if (const auto* list = std::any_cast<std::vector<std::string>>(&tags->second)) {
        for (const auto& tag : *list) adapted.addTag(tag);
    } else if (const auto* one = std::any_cast<std::string>(&tags->second)) {
        adapted.addTag(*one);
    }
    return adapted;
}

void forwardSIPLine(qvlogging::Logger& logger, qvlogging::LogLevel level, sip::MessageProducer message,
                    const char* functionName, const char* fileName, std::int64_t lineNumber,
                    const sip::SIPLogUserInfo& userInfo) {
    const qvlogging::LogSource source(functionName ? functionName : "", fileName ? fileName : "", lineNumber);
    logger.log(level, [&message] { return message(); }, source, adaptedSIPUserInfo(userInfo));
}

}  // namespace

SIPLoggerAdapter::SIPLoggerAdapter(std::shared_ptr<qvlogging::Logger> logger) : logger_(std::move(logger)) {}

#define APP_SIP_LOGGER_ADAPTER_LEVEL(name)                                                                    \
    void SIPLoggerAdapter::name(sip::MessageProducer message, const char* functionName, const char* fileName, \
                                std::int64_t lineNumber, const sip::SIPLogUserInfo& userInfo) {             \
        forwardSIPLine(*logger_, qvlogging::LogLevel::name, message, functionName, fileName, lineNumber, userInfo); \
    }
APP_SIP_LOGGER_ADAPTER_LEVEL(error)
APP_SIP_LOGGER_ADAPTER_LEVEL(info)
APP_SIP_LOGGER_ADAPTER_LEVEL(warning)
APP_SIP_LOGGER_ADAPTER_LEVEL(debug)
APP_SIP_LOGGER_ADAPTER_LEVEL(verbose)
APP_SIP_LOGGER_ADAPTER_LEVEL(severe)
#undef APP_SIP_LOGGER_ADAPTER_LEVEL

}  // namespace app
