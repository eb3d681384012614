#include "testsupport/DbusSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Readiness.h"

namespace testsupport {

std::map<std::string, std::optional<std::string>> DbusSession::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}};
}

Result<std::unique_ptr<DbusSession>> DbusSession::start() {
    auto dir = TempDir::create("dbus");
    if (!dir) {
        return Error{dir.error()};
    }
    std::unique_ptr<DbusSession> session(new DbusSession(std::move(dir).value()));
    const std::string socket = session->dir_.file("bus").string();
    if (socket.size() >= sizeof(sockaddr_un::sun_path)) {
        return Error{"DbusSession: socket path too long for a unix socket: " + socket};
    }
    session->address_ = "unix:path=" + socket;

    ChildProcess::Options run;
    run.program = "dbus-daemon";
    run.args = {"--session", "--nofork", "--nopidfile", "--address=" + session->address_, "--print-address=1"};
    run.workDir = session->dir_.path();
    run.logDir = session->dir_.path();
    run.name = "dbus-daemon";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) {
        return Error{"DbusSession: " + child.error() + " (Debian package dbus)"};
    }
    session->process_ = std::move(child).value();
    auto ready = detail::waitUntil(*session->process_, [&] { return detail::unixSocketAnswers(socket); },
                                   detail::kStartTimeout);
    if (!ready) {
        return Error{"DbusSession did not start: " + ready.error()};
    }
    return session;
}

}  // namespace testsupport
