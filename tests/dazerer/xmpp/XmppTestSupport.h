#pragma once
// A transport that records the client's notifications, and a capture of the
// library's log lines, for tests against a real XMPP server.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dazerer/Transport.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TestCa.h"

namespace xmpptest {

class RecordingTransport : public duzi::Transport {
public:
    void sendMessage(const duzi::CmdQueueInfo_&) override {}
    // Recorded as {"descriptor": <the descriptor>}, in order with the
    // notifications.
    int32_t receiveMessage(const std::string& descriptor) override;
    // Recorded as {"report": <the report>, "code": code}.
    void messageReport(int64_t, int32_t code, const std::string& data) override;
    void notify(const std::string& data, bool deviceCheck) override;

    // Runs inside notify, on the client's receive thread.
    std::function<void(const std::string&)> onNotify;

    // Waits until a recorded notification (JSON) satisfies match; the first
    // match, or a null JSON after the time-out.
    nlohmann::json waitFor(const std::function<bool(const nlohmann::json&)>& match,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Health notifications with this code so far.
    int countHealth(int code, const std::string& reason = std::string());
    std::vector<std::string> all();
    // The device-check flag of the first notification holding needle.
    bool deviceCheckOf(const std::string& needle);
    // The message descriptors so far.
    std::vector<nlohmann::json> descriptors();
    void clear();

private:
    void record(const nlohmann::json& note);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> notes_;
    std::vector<bool> deviceChecks_;
};

bool isHealth(const nlohmann::json& j, int code, const std::string& reason = std::string());

// Installs itself as the library's log callback (verbose) for its life.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    static std::string text();
    static int count(const std::string& needle);
};

// The prosody of a test program (with its CA), started once for the
// program by ProsodyEnvironment.
struct Peers {
    std::unique_ptr<testsupport::TestCa> ca;
    std::unique_ptr<testsupport::ProsodyServer> server;
};
Peers& peers();

// A slixmpp client (xmpp_chat_peer.py) signed in as jid (user/resource) on
// the program's prosody: sends the stanzas as they stand, then waits for
// `expect` messages from expectFrom (a bare JID); null when it could not
// be started (the test has failed then).
std::unique_ptr<testsupport::ChildProcess> startChatPeer(const std::string& jid, const std::string& password,
                                                         const std::vector<std::string>& stanzas, int expect = 0,
                                                         const std::string& expectFrom = {}, bool carbons = false);

// Starts prosody with the users given (password "pw-" + name) and captures
// the library log for the program's life.
class ProsodyEnvironment : public ::testing::Environment {
public:
    ProsodyEnvironment(std::vector<std::string> users, testsupport::ProsodyServer::Options options)
        : users_(std::move(users)), options_(std::move(options))
    {
    }
    void SetUp() override;
    void TearDown() override;

private:
    std::vector<std::string> users_;
    testsupport::ProsodyServer::Options options_;
    std::unique_ptr<LogCapture> capture_;
};

} // namespace xmpptest
