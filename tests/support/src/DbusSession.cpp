/*
 * Runs a private D-Bus session bus for a test and sends it single calls through dbus-send. start()
 * makes a temporary folder, writes the bus configuration into it, launches dbus-daemon and returns
 * once the socket in that folder answers. The address is fixed before the configuration is
 * written, because the daemon listens on it and environment() and reloadServiceFiles() use the
 * same text.
 */
#include "testsupport/DbusSession.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "Readiness.h"

namespace testsupport {

namespace {

// Fits element text but not attribute values, as quotes stay unchanged. Going character by
// character keeps an ampersand it has written from being escaped again: "a&b" gives "a&amp;b".
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The desktop's session configuration, but for its service folders: the
// system's session.conf lets the bus start any service the machine has an
// activation file for (the desktop's notification daemon, gnome-keyring),
// with the test's environment. Here only the session's own folder counts.
std::string busConfiguration(const std::string& address, const std::filesystem::path& services) {
    // EXTERNAL identifies a client by its user id on the socket. The policy lets a client own
    // names, send anywhere and eavesdrop, so a test can stand in for a service.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <keep_umask/>\n"
           "  <listen>" + xmlEscaped(address) + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" + xmlEscaped(services.string()) + "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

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
    // sun_path must also hold the closing zero, hence >=: on Linux, with 108 bytes, 107 characters
    // pass and 108 fail.
    if (socket.size() >= sizeof(sockaddr_un::sun_path)) {
        return Error{"DbusSession: socket path too long for a unix socket: " + socket};
    }
    session->address_ = "unix:path=" + socket;
    std::error_code error;
    std::filesystem::create_directories(session->serviceDir(), error);
    // create_directories also returns false when the folder already exists, so the error code
    // decides.
    if (error) return Error{"DbusSession: cannot make " + session->serviceDir().string() + ": " + error.message()};
    const auto config = session->dir_.file("session.conf");
    if (auto written = writeTextFile(config, busConfiguration(session->address_, session->serviceDir())); !written) {
        return Error{"DbusSession: " + written.error()};
    }

    ChildProcess::Options run;
    run.program = "dbus-daemon";
    // --nofork keeps the daemon in the spawned process; if it forked away, process_ would follow a
    // parent that has already exited.
    run.args = {"--config-file=" + config.string(), "--nofork", "--nopidfile", "--print-address=1"};
    run.workDir = session->dir_.path();
    run.logDir = session->dir_.path();
    run.name = "dbus-daemon";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) {
        return Error{"DbusSession: " + child.error() + " (Debian package dbus)"};
    }
    session->process_ = std::move(child).value();
    // A spawned daemon may not listen yet, and a client given the address too early would be
    // refused.
    auto ready = detail::waitUntil(*session->process_, [&] { return detail::unixSocketAnswers(socket); },
                                   detail::kStartTimeout);
    if (!ready) {
        return Error{"DbusSession did not start: " + ready.error()};
    }
    return session;
}

// Call this after changing activation files in serviceDir() and before a client relies on them.
Status DbusSession::reloadServiceFiles() {
    // The bus answers ReloadConfig only after it has read the files again,
    // so the reply is the moment they count (a SIGHUP has no such moment).
    auto reloaded = dbusSend(address_, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.ReloadConfig"});
    if (!reloaded) return Error{"DbusSession: the bus did not reload its configuration: " + reloaded.error()};
    return {};
}

Result<std::string> dbusSend(const std::string& busAddress, std::vector<std::string> args) {
    ChildProcess::Options options;
    options.program = "dbus-send";
    // --print-reply makes dbus-send wait for the answer, so the returned text is the printed reply
    // with its header line, and a D-Bus error gives a non-zero exit status.
    options.args = {"--bus=" + busAddress, "--print-reply"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    auto finished = ChildProcess::run(std::move(options), std::chrono::seconds(10));
    if (!finished) return Error{finished.error() + " (Debian package dbus)"};
    if (finished->exitStatus != 0) return Error{"dbus-send failed: " + finished->process->logTail()};
    return finished->process->stdoutText();
}

}  // namespace testsupport
