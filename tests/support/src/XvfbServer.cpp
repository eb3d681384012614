/*
 * Starts a virtual X server on a display number from 90 to 189 and hands it over once its socket
 * answers. Numbers with a lock file or socket are passed over; each other one gets a fresh
 * temporary folder and its own Xvfb process until one becomes ready.
 */
#include "testsupport/XvfbServer.h"

#include <filesystem>

#include "Readiness.h"

namespace testsupport {

Result<std::unique_ptr<XvfbServer>> XvfbServer::start() {
    // Stays the reported reason when every number is skipped as taken and no Xvfb is ever started.
    std::string lastError = "no free display number";
    for (int number = 90; number < 190; ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::error_code ignored;
        // This only skips numbers visibly in use. Another server can still take the number before
        // Xvfb does, which then shows as a failed wait below.
        if (std::filesystem::exists(lock, ignored) || std::filesystem::exists(socket, ignored)) continue;
        auto dir = TempDir::create("xvfb");
        if (!dir) return Error{dir.error()};
        std::unique_ptr<XvfbServer> server(new XvfbServer(std::move(dir).value()));
        server->display_ = ":" + std::to_string(number);
        ChildProcess::Options run;
        run.program = "Xvfb";
        run.args = {server->display_, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
        run.workDir = server->dir_.path();
        run.logDir = server->dir_.path();
        run.name = "Xvfb";
        auto child = ChildProcess::spawn(std::move(run));
        // A missing Xvfb would fail alike on every number, so this error ends the search.
        if (!child) return Error{"XvfbServer: " + child.error() + " (Debian package xvfb)"};
        server->process_ = std::move(child).value();
        auto ready = detail::waitUntil(*server->process_, [&] { return detail::unixSocketAnswers(socket); },
                                       detail::kStartTimeout);
        if (ready) return server;
        lastError = ready.error();  // taken meanwhile, or it failed: try the next number
    }
    return Error{"XvfbServer did not start: " + lastError};
}

}  // namespace testsupport
