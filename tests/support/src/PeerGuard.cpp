#include "PeerGuard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace testsupport {

namespace {

// Peer groups at once; more are not guarded (no test starts that many).
constexpr std::size_t kMostGroups = 256;

// Runs in the guard, forked from a process that may have many threads: only
// raw system calls from here on (no allocation, no lock, no interposed libc
// call a sanitizer could hold a lock in).
[[noreturn]] void guard(int fd) {
    std::array<int, kMostGroups> groups{};
    char line[32];
    std::size_t length = 0;
    char buffer[512];
    for (;;) {
        const long got = ::syscall(SYS_read, fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (long i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                if (length < sizeof line) line[length++] = c;
                continue;
            }
            int group = 0;
            for (std::size_t k = 1; k < length && line[k] >= '0' && line[k] <= '9'; ++k)
                group = group * 10 + (line[k] - '0');
            if (length > 1 && group > 0) {
                // "+group" takes a free slot, "-group" frees its own.
                const bool added = line[0] == '+';
                for (int& slot : groups) {
                    if (slot == (added ? 0 : group)) {
                        slot = added ? group : 0;
                        break;
                    }
                }
            }
            length = 0;
        }
    }
    for (const int group : groups) {
        if (group > 0) ::syscall(SYS_kill, -group, SIGKILL);
    }
    ::syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

// The test process's end of the socket, or -1 when no guard could be started
// (the peers then go as they did before: with the test's destructors).
int startGuard() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "peer guard: no socket pair (%d): peers outlive a killed test\n", errno);
        return -1;
    }
    // Forked twice, so the guard is no child of the test process: nothing
    // there waits for it, and a wait for any child does not reap it.
    const pid_t middle = ::_Fork();
    if (middle == 0) {
        // Raw system calls only, as in the guard. Its own group, so a Ctrl+C
        // or a hang-up meant for the test does not end the guard before it
        // has done its work; nothing but SIGKILL ends it. It keeps no file of
        // the test open (a listening socket, CTest's output pipes): only its
        // end of the socket pair.
        ::syscall(SYS_setpgid, 0, 0);
        unsigned long all = ~0UL;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, nullptr, sizeof all);
        const int fd = ends[1];
        if (fd > 0) ::syscall(SYS_close_range, 0U, static_cast<unsigned>(fd - 1), 0U);
        ::syscall(SYS_close_range, static_cast<unsigned>(fd + 1), ~0U, 0U);
        if (::syscall(SYS_fork) == 0) guard(fd);
        ::syscall(SYS_exit_group, 0);
    }
    ::close(ends[1]);
    if (middle < 0) {
        std::fprintf(stderr, "peer guard: cannot fork (%d): peers outlive a killed test\n", errno);
        ::close(ends[0]);
        return -1;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return ends[0];
}

// The socket to this process's guard: -1 before the first peer, and in a
// child forked since (it starts a guard of its own for its own peers).
int gGuard = -1;
bool gGuardTried = false;
pid_t gGuardOwner = 0;
thread_local pid_t tForking = 0;
thread_local bool tForkingOnMain = false;

void beforeFork() {
    tForking = ::getpid();
    tForkingOnMain = ::gettid() == tForking;
}

// A child forked without exec (a program run in a fork of the test, a death
// test) holds every file of the test: with the guard's socket it would keep
// the guard from ever seeing the test end. And like the peers it must not
// outlive a test that is killed: forked on the main thread, whose end is the
// process's end, it is ended with the test. What that child forks in turn
// (the program's own helpers, started detached through an intermediate that
// ends at once) is left as it is. Only system calls here.
void inForkedChild() {
    if (gGuard >= 0) ::close(gGuard);
    gGuard = -1;
    gGuardTried = false;
    if (!tForkingOnMain || tForking != gGuardOwner) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != tForking) ::kill(::getpid(), SIGKILL);  // the test ended before the line above
}

void tell(char sign, int group) {
    if (!gGuardTried) {
        gGuardTried = true;
        gGuardOwner = ::getpid();
        gGuard = startGuard();
        static const bool registered = ::pthread_atfork(beforeFork, nullptr, inForkedChild) == 0;
        (void)registered;
    }
    const int fd = gGuard;
    if (fd < 0) return;
    char message[24];
    const int length = std::snprintf(message, sizeof message, "%c%d\n", sign, group);
    // A guard that is gone must not end the test with SIGPIPE.
    (void)::send(fd, message, static_cast<std::size_t>(length), MSG_NOSIGNAL);
}

}  // namespace

void PeerGuard::note(int group) {
    tell('+', group);
}

void PeerGuard::forget(int group) {
    tell('-', group);
}

}  // namespace testsupport
