/*
 * Hands each line to syslog as one notice.
 */
#include "BusyLight/SystemLog.h"

#include <syslog.h>

namespace busylight {
namespace {

class Syslog final : public SystemLog {
public:
    // Passed through "%s", so a percent sign in a line prints literally.
    void write(const std::string& line) override { ::syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str()); }
};

}  // namespace

std::shared_ptr<SystemLog> makeSyslog() { return std::make_shared<Syslog>(); }

}  // namespace busylight
