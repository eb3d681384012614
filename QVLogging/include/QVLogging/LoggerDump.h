#pragma once
// Logs a readable dump of any value that can be written to an output stream.

#include <QVLogging/Logger.h>

#include <sstream>

namespace qvlogging {

template <class T>
void infoDump(Logger& logger, const T& value, const LogSource& source = std::source_location::current(),
              UserInfo userInfo = {}) {
    logger.info(
        [&value] {
            std::ostringstream out;
            out << value;
            return out.str();
        },
        source, std::move(userInfo));
}

}  // namespace qvlogging
