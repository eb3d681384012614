/*
 * Produces the text that names the calling thread in a log line. The facts are kept per thread
 * without locking: resolve asks the system once, while the setters store names and labels
 * directly. The first that applies wins: main thread, thread name, queue label, then the pthread
 * handle in hex.
 */
#include "QVLogging/ThreadInfo.h"

#include "ThreadNames.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qvlogging {
namespace {

constexpr std::string_view kGlobalQueuePrefix = "com.apple.root.";

struct ThreadNameCache {
    bool resolved = false;
    bool isMain = false;
    std::string name;
    std::string queueLabel;
};

thread_local ThreadNameCache tls;

// A new thread inherits its creator's kernel name; only a name that differs
// from the process's own counts as the thread's name.
std::string_view inheritedName() {
    // Linux keeps 15 bytes of a thread name, so the process name is cut alike; uncut, a longer one
    // would never match the inherited name.
    static const std::string name = std::string(program_invocation_short_name).substr(0, 15);
    return name;
}

void resolve() {
    if (tls.resolved) return;
    tls.resolved = true;
    // On Linux the main thread's id equals the process id.
    tls.isMain = ::gettid() == ::getpid();
    // A name set through setCurrentThreadName is kept in full, not replaced by the kernel's
    // shortened one.
    if (!tls.name.empty()) return;
    char buffer[32] = {};
    if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) == 0 && inheritedName() != buffer) {
        tls.name = buffer;
    }
}

}  // namespace

void setCurrentThreadName(std::string_view name) {
    tls.name = std::string(name);
    const std::string kernelName = tls.name.substr(0, 15);
    ::pthread_setname_np(::pthread_self(), kernelName.c_str());
}

void setCurrentQueueLabel(std::string_view label) { tls.queueLabel = std::string(label); }

std::string currentThreadDescription() {
    std::string text;
    detail::appendThreadDescription(text);
    return text;
}

namespace detail {

void appendThreadDescription(std::string& out) {
    resolve();
    if (tls.isMain) {
        out += "main";
    } else if (!tls.name.empty()) {
        out += tls.name;
    } else if (!tls.queueLabel.empty()) {
        std::string_view label = tls.queueLabel;
        // "com.apple.root.default-qos" is written as "default-qos"; other labels stay whole.
        if (label.starts_with(kGlobalQueuePrefix)) label.remove_prefix(kGlobalQueuePrefix.size());
        out += label;
    } else {
        char buffer[32];
        const int n = std::snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(::pthread_self()));
        out.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

}  // namespace detail
}  // namespace qvlogging
