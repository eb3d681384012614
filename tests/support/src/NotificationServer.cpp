/*
 * Runs a Python notification service as a child process and talks to it through files in a
 * temporary folder. start() builds the command line, spawns the process and returns once the ready
 * file exists. After that, notifications() and closed() parse the record file, one JSON object per
 * line, while emit() appends lines to the commands file. The readers keep no position between
 * calls, so a later call sees the earlier entries again.
 */
#include "testsupport/NotificationServer.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Readiness.h"
#include "testsupport/SupportFiles.h"

namespace testsupport {

Result<std::unique_ptr<NotificationServer>> NotificationServer::start(const DbusSession& session, bool offerMarkup) {
    return start(session, Options{offerMarkup, false});
}

Result<std::unique_ptr<NotificationServer>> NotificationServer::start(const DbusSession& session, Options options) {
    const bool offerMarkup = options.offerMarkup;
    auto dir = TempDir::create("notifications");
    if (!dir) return Error{dir.error()};
    std::unique_ptr<NotificationServer> server(new NotificationServer(std::move(dir).value()));
    const auto ready = server->dir_.file("ready");
    ChildProcess::Options run;
    run.program = python3().string();
    run.args = {supportFile("notification_server.py").string(), "--record", server->dir_.file("record").string(),
                "--ready", ready.string()};
    if (offerMarkup) run.args.push_back("--markup");
    if (options.offerInlineReply) run.args.push_back("--inline-reply");
    if (options.refuse) run.args.push_back("--refuse");
    if (options.invokeOnContact) {
        run.args.push_back("--invoke-on-contact");
        run.args.push_back(std::to_string(options.invokeOnContact->first) + ":" + options.invokeOnContact->second);
    }
    // The script takes seconds: a count of 1500 is passed as "1.500000". Zero or less leaves the
    // switch out.
    if (options.firstAnswerDelay.count() > 0) {
        run.args.push_back("--slow-first");
        run.args.push_back(std::to_string(options.firstAnswerDelay.count() / 1000.0));
    }
    run.args.push_back("--commands");
    run.args.push_back(server->dir_.file("commands").string());
    run.env = session.environment();
    // Without this, Python may hold back output written to a file, and the logs would lack the
    // last lines when a start fails.
    run.env["PYTHONUNBUFFERED"] = "1";
    run.env["PYTHONDONTWRITEBYTECODE"] = "1";
    run.workDir = server->dir_.path();
    run.logDir = server->dir_.path();
    run.name = "notification_server";
    auto child = ChildProcess::spawn(std::move(run));
    if (!child) return Error{"NotificationServer: " + child.error() + " (Debian packages python3-dbus, python3-gi)"};
    // Handed to the server before the wait, so that a failed start destroys the process object
    // along with the server.
    server->process_ = std::move(child).value();
    auto started = detail::waitUntil(*server->process_, [&] { return std::filesystem::exists(ready); },
                                     detail::kStartTimeout);
    if (!started) return Error{"NotificationServer did not start: " + started.error()};
    return server;
}

// Reads the first line of the ready file; the result is empty if the file cannot be read.
std::string NotificationServer::uniqueName() const {
    std::ifstream in(dir_.file("ready"));
    std::string name;
    std::getline(in, name);
    return name;
}

std::vector<NotificationServer::Notification> NotificationServer::notifications() const {
    std::vector<Notification> out;
    std::ifstream in(dir_.file("record"));
    std::string line;
    while (std::getline(in, line)) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) break;  // a line still being written
        // Closings share the record file with notifications; closed() picks up the entries skipped
        // here.
        if (entry.contains("closed")) continue;
        Notification n;
        n.replacesId = entry.value("replaces_id", 0u);
        for (const auto& a : entry["actions"]) n.actions.push_back(a.get<std::string>());
        n.id = entry.value("id", 0u);
        n.appName = entry.value("app_name", "");
        n.summary = entry.value("summary", "");
        n.body = entry.value("body", "");
        for (const auto& [key, value] : entry["hints"].items()) n.hints[key] = value.get<std::string>();
        out.push_back(std::move(n));
    }
    return out;
}

// Polls every 20 ms and does not report a timeout as an error: the result may hold fewer than
// count entries, or more if several arrived between two reads. Callers must check the size before
// indexing. A count of 0 returns after one read.
std::vector<NotificationServer::Notification> NotificationServer::waitForNotifications(
    std::size_t count, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    auto seen = notifications();
    while (seen.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = notifications();
    }
    return seen;
}

std::vector<std::uint32_t> NotificationServer::closed() const {
    std::vector<std::uint32_t> out;
    std::ifstream in(dir_.file("record"));
    std::string line;
    while (std::getline(in, line)) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        // As in notifications(), an incomplete last line ends the read; a later call starts from
        // the top and finds it whole.
        if (entry.is_discarded()) break;
        if (entry.contains("closed")) out.push_back(entry["closed"].get<std::uint32_t>());
    }
    return out;
}

// Appends one command and returns without waiting for the service to act on it. dump() escapes
// line breaks inside strings, so a command stays on one line, and the stream's destructor flushes
// it.
void NotificationServer::emit(const std::string& signal, std::uint32_t id, const std::string& arg) const {
    std::ofstream out(dir_.file("commands"), std::ios::app);
    out << nlohmann::json{{"signal", signal}, {"id", id}, {"arg", arg}}.dump() << "\n";
}

}  // namespace testsupport
