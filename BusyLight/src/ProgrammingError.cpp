#include <syslog.h>

#include <cstdio>
#include <cstdlib>

#include "BusyLight/KuandoCommand.h"

namespace busylight::detail {

// A caller broke a precondition: stop here, where the reason is known, and
// say why in the system log and on the standard error stream.
void programmingError(const char* what) {
    ::syslog(LOG_CRIT, "%s", what);
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace busylight::detail
