#pragma once
// Where the presence light writes what it does: the system log, not the
// application's logger. One line per call, at the default (notice) level.
// Tests hand the light a sink of their own to read its lines.

#include <memory>
#include <string>

namespace busylight {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void write(const std::string& line) = 0;
};

// The machine's system log (syslog).
std::shared_ptr<SystemLog> makeSyslog();

}  // namespace busylight
