#include "QVLogging/LoggerProvider.h"

#include <cstdlib>

namespace qvlogging {

const std::shared_ptr<Logger>& LoggerProvider::shared() {
    // Never destroyed: threads of other modules may still log while static
    // objects are torn down at exit. Pending lines are written out at exit
    // instead.
    static const std::shared_ptr<Logger>* logger = [] {
        auto* created = new std::shared_ptr<Logger>(Logger::create("QVLogging.shared"));
        std::atexit([] { (*logger)->flush(); });
        return created;
    }();
    return *logger;
}

}  // namespace qvlogging
