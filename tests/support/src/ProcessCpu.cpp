/*
 * Reads CPU time and context switch counts from the kernel as running totals, so a caller measures
 * a stretch of work by subtracting two readings.
 */
#include "testsupport/ProcessCpu.h"

#include <sys/resource.h>
#include <time.h>

namespace testsupport {

std::optional<unsigned long long> processCpuNs(pid_t pid) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    // Pid 0 keeps the calling process's own clock.
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return std::nullopt;
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return std::nullopt;
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<unsigned long long>(now.tv_sec) * 1'000'000'000ULL + static_cast<unsigned long long>(now.tv_nsec);
}

unsigned long long ownContextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<unsigned long long>(usage.ru_nvcsw) + static_cast<unsigned long long>(usage.ru_nivcsw);
}

}  // namespace testsupport
