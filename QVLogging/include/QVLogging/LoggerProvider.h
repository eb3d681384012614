#pragma once
// The one logger of the process, "QVLogging.shared". It starts without any
// destination; the log configuration attaches the files.

#include <QVLogging/Logger.h>

#include <memory>

namespace qvlogging {

class LoggerProvider {
public:
    static const std::shared_ptr<Logger>& shared();
};

}  // namespace qvlogging
