#include "QVLogging/LoggerProvider.h"

namespace qvlogging {

const std::shared_ptr<Logger>& LoggerProvider::shared() {
    static const std::shared_ptr<Logger> logger = Logger::create("QVLogging.shared");
    return logger;
}

}  // namespace qvlogging
