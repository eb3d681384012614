#include "RestLog.h"

#include <QVLogging/LoggerProvider.h>

#include "VelistoRestConnector/RestLogTag.h"

namespace velisto {

const std::shared_ptr<qvlogging::Logger>& restLogger() {
    static const std::shared_ptr<qvlogging::Logger> logger =
        qvlogging::LoggerProvider::shared()->taggedLogger(qvlogging::Tag{kRestLogTag});
    return logger;
}

}  // namespace velisto
