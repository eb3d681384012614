#pragma once
// tests/support/xmpp_raw_server.py on the standard chat port, as the
// program dials it: a server that lets bob sign in and then sends what a
// test drops into its outbox, recording what the program asks for.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestCa.h"

namespace apptest {

class RawChatServer {
public:
    // `extraArgs`: e.g. {"--device-list", "alice@localhost=10000"}.
    static std::unique_ptr<RawChatServer> start(const testsupport::TestCa& ca, std::vector<std::string> extraArgs = {}) {
        auto dir = testsupport::TempDir::create("raw-chat");
        if (!dir) return nullptr;
        std::unique_ptr<RawChatServer> server(new RawChatServer(std::move(*dir)));
        std::filesystem::create_directories(server->outbox());
        testsupport::ChildProcess::Options options;
        options.program = testsupport::python3().string();
        options.args = {testsupport::supportFile("xmpp_raw_server.py").string(),
                        "--cert", ca.serverCertFile().string(), "--key", ca.serverKeyFile().string(),
                        "--port", "5222", "--outbox", server->outbox().string(),
                        "--events", server->eventsFile().string(), "--port-file", (server->dir_.path() / "port").string()};
        options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
        options.logDir = server->dir_.path();
        auto spawned = testsupport::ChildProcess::spawn(options);
        if (!spawned) return nullptr;
        server->process_ = std::move(*spawned);
        for (int i = 0; i < 200 && !std::filesystem::exists(server->dir_.path() / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!std::filesystem::exists(server->dir_.path() / "port")) return nullptr;
        return server;
    }

    // The recorded events, oldest first.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> all;
        std::ifstream in(eventsFile());
        for (std::string line; std::getline(in, line);) {
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (!parsed.is_discarded()) all.push_back(std::move(parsed));
        }
        return all;
    }
    std::size_t count(const std::function<bool(const nlohmann::json&)>& match) const {
        std::size_t n = 0;
        for (const auto& e : events()) n += match(e) ? 1 : 0;
        return n;
    }
    // Waits until an event matches.
    bool waitFor(const std::function<bool(const nlohmann::json&)>& match, std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (count(match) > 0) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Waits until connection `n` has bound its resource.
    bool waitBound(int n, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        return waitFor([n](const nlohmann::json& e) { return is(e, "bound") && e.value("n", 0) == n; }, limit);
    }
    bool waitClosed(int n, std::chrono::seconds limit) const {
        return waitFor([n](const nlohmann::json& e) { return is(e, "closed") && e.value("n", 0) == n; }, limit);
    }
    static bool is(const nlohmann::json& event, const char* kind) { return event.value("e", "") == kind; }

    // The number of the program's signed-in connection: the newest bound
    // one after it stayed open for a second (the library's first start signs
    // in once and leaves at once); 0 when none within `limit`.
    int waitSignedIn(int after = 0, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const int newest = newestBound();
            if (newest > after) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (!waitClosed(newest, std::chrono::seconds(0))) return newest;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    // The number of the newest connection that bound a resource, 0 for none.
    int newestBound() const {
        int newest = 0;
        for (const auto& e : events())
            if (is(e, "bound")) newest = std::max(newest, e.value("n", 0));
        return newest;
    }

    // Sends `content` (bytes or a command of the script) to the signed-in session.
    void send(const std::string& name, const std::string& content) {
        const auto temp = outbox() / ("." + name);
        std::ofstream(temp, std::ios::binary) << content;
        std::filesystem::rename(temp, outbox() / name);
    }

    std::string logTail() const { return process_->logTail(20); }

private:
    explicit RawChatServer(testsupport::TempDir dir) : dir_(std::move(dir)) {}
    std::filesystem::path outbox() const { return dir_.path() / "outbox"; }
    std::filesystem::path eventsFile() const { return dir_.path() / "events.jsonl"; }

    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

}  // namespace apptest
