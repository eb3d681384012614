#pragma once
// What a whole process has used of the CPU, for benchmarks that measure an
// idle process over a window: every thread counted, those that ended within
// the window too. A sum over the threads listed in /proc/PID/task loses the
// account of a thread that ended between two readings, so a window in which
// a busy thread ended came out below nothing.

#include <sys/types.h>

#include <optional>

namespace testsupport {

// On-CPU nanoseconds of all threads of process `pid` (0: this process) so
// far, ended threads included: the kernel's process CPU clock. Nothing when
// the process is gone or its clock cannot be read.
std::optional<unsigned long long> processCpuNs(pid_t pid = 0);

// How often the threads of this process have left a CPU so far, ended
// threads included: its voluntary switches (each one a wait that ends in a
// wake-up) and its involuntary ones (preemptions).
unsigned long long ownContextSwitches();

}  // namespace testsupport
