#pragma once
// The application logger as the SIP layer's logger: each of the six levels
// hands its message producer, function name, file name, line number and
// user info unchanged to the logger's call of the same level. Nothing is
// filtered, reformatted or re-tagged here; the logger given (the program
// gives a "pjsua"-tagged one) decides where lines go. Any thread.

#include <memory>

#include "pjsipkit/SIPLogger.h"

namespace qvlogging {
class Logger;
}

namespace app {

class SIPLoggerAdapter final : public sip::SIPLoggerProtocol {
public:
    // A user-info entry under this key (a std::vector<std::string> or a
    // std::string) carries tags of the line.
    static constexpr const char* kTagsKey = "tags";

    explicit SIPLoggerAdapter(std::shared_ptr<qvlogging::Logger> logger);

    void error(sip::MessageProducer message, const char* functionName, const char* fileName, std::int64_t lineNumber,
               const sip::SIPLogUserInfo& userInfo) override;
    void info(sip::MessageProducer message, const char* functionName, const char* fileName, std::int64_t lineNumber,
              const sip::SIPLogUserInfo& userInfo) override;
    void warning(sip::MessageProducer message, const char* functionName, const char* fileName,
                 std::int64_t lineNumber, const sip::SIPLogUserInfo& userInfo) override;
    void debug(sip::MessageProducer message, const char* functionName, const char* fileName, std::int64_t lineNumber,
               const sip::SIPLogUserInfo& userInfo) override;
    void verbose(sip::MessageProducer message, const char* functionName, const char* fileName,
                 std::int64_t lineNumber, const sip::SIPLogUserInfo& userInfo) override;
    void severe(sip::MessageProducer message, const char* functionName, const char* fileName, std::int64_t lineNumber,
                const sip::SIPLogUserInfo& userInfo) override;

    const std::shared_ptr<qvlogging::Logger>& logger() const { return logger_; }

private:
    std::shared_ptr<qvlogging::Logger> logger_;
};

}  // namespace app
