/*
 * Decides when a freshly spawned server can be used. waitUntil() polls a readiness test while
 * watching the child and the deadline, and waitForTcpPorts() supplies a test that needs both a
 * successful connection and proof that the child's process group owns the port. That proof comes
 * from /proc: the socket tables give the inodes bound to the port, and the descriptor links of the
 * group's processes show who holds them. unixSocketAnswers() is the counterpart for unix sockets
 * and checks no owner.
 */
#include "Readiness.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "testsupport/Ports.h"
#include "testsupport/TestWatchdog.h"

namespace testsupport::detail {

namespace {

// Inodes of sockets bound to `port` in one /proc/net table.
std::set<std::string> socketInodes(const char* table, bool tcp, std::uint16_t port) {
    std::set<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // A row looks like "0: 0100007F:1F90 00000000:0000 0A ..." with the inode as tenth field;
        // the two queue sizes form one field, as do the timer and its expiry. Shorter rows are
        // skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
            continue;
        }
        const auto colon = local.rfind(':');
        // The port follows the last colon in hexadecimal: 1F90 is 8080.
        if (colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) {
            continue;
        }
        // Connected or closing TCP sockets can have the same local port as a listener, so they
        // must not count. UDP has no listening state, so there a bound socket is enough.
        if (tcp && state != "0A") {  // LISTEN
            continue;
        }
        // Written exactly as the links under /proc/<pid>/fd spell a socket, so holdsAny() can
        // compare whole strings.
        inodes.insert("socket:[" + inode + "]");
    }
    return inodes;
}

// Another process's file under /proc. That process may end between the
// listing of /proc and this read, and the read then fails (ESRCH), which a
// file stream reports by throwing: read plainly and give what was read.
std::string readProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

int processGroupOf(const std::string& pid) {
    const std::string stat = readProcFile("/proc/" + pid + "/stat");
    // The command name stands in parentheses and may itself contain spaces or parentheses, so
    // parsing starts after the last one: "42 (a) b) S 1 40" gives state S, parent 1 and group 40.
    // A process that is already gone gives an empty text and so -1.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0, pgrp = -1;
    rest >> state >> ppid >> pgrp;
    return pgrp;
}

bool holdsAny(const std::string& pid, const std::set<std::string>& inodes) {
    const std::string fdDir = "/proc/" + pid + "/fd";
    DIR* dir = ::opendir(fdDir.c_str());
    // The folder cannot be opened when the process has ended or belongs to another user; it then
    // counts as not holding the port.
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        char target[128];
        const std::string link = fdDir + "/" + entry->d_name;
        // readlink adds no terminating zero, so the string is built from the returned length. The
        // entries "." and ".." are no links, fail here and are passed over.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && inodes.count(std::string(target, static_cast<std::size_t>(n))) != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

bool groupHoldsPort(int pgid, bool tcp, std::uint16_t port) {
    std::set<std::string> inodes = socketInodes(tcp ? "/proc/net/tcp" : "/proc/net/udp", tcp, port);
    // Both tables are needed, because a socket listening on IPv6 and IPv4 together appears only in
    // the IPv6 one.
    inodes.merge(socketInodes(tcp ? "/proc/net/tcp6" : "/proc/net/udp6", tcp, port));
    if (inodes.empty()) {
        return false;
    }
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The group is compared first, so descriptors are listed only for processes of that group.
        // Helpers the server forked count too, as long as they stayed in it.
        if (processGroupOf(pid) == pgid && holdsAny(pid, inodes)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

Status waitUntil(ChildProcess& child, const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Readiness is tested before exit and deadline, so even a zero timeout gives one try. The
        // deadline is looked at only between calls, so `ready` must not block for long.
        if (ready()) {
            TestWatchdog::peerReady(child);
            return {};
        }
        if (!child.isRunning()) {
            return Error{child.name() + " exited with status " + std::to_string(child.exitStatus().value_or(-1)) +
                         " before it was ready\n" + child.logTail()};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Error{child.name() + " did not come up within " + std::to_string(timeout.count()) + " ms\n" +
                         child.logTail()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Status waitForTcpPorts(ChildProcess& child, const std::string& host, const std::vector<std::uint16_t>& ports,
                       std::chrono::milliseconds timeout) {
    return waitUntil(
        child,
        [&] {
            for (auto port : ports) {
                // The child's pid is used as group id, so the child must lead its own process
                // group. The zero timeout makes each connection a single try and leaves the
                // waiting to waitUntil(). An empty port list is ready at once.
                if (!groupHoldsPort(child.pid(), true, port) ||
                    !waitForTcpPort(host, port, std::chrono::milliseconds(0))) {
                    return false;
                }
            }
            return true;
        },
        timeout);
}

bool unixSocketAnswers(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Connecting succeeds once the server listens, even before it accepts. The probe closes at
    // once, so the server sees a brief client that sends nothing.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}


}  // namespace testsupport::detail
