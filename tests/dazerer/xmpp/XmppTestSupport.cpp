/*
 * Supports the XMPP tests with a transport that records what it is told, a log collector and a
 * test server with chat peers. Notifications, descriptors and reports become JSON text in one
 * list, which tests search or wait on from another thread. ProsodyEnvironment starts log capture,
 * certificate authority and server in that order and shares the last two through peers().
 * startChatPeer needs that server running.
 */
#include "XmppTestSupport.h"

#include "dazerer/Logger.h"
#include "testsupport/SupportFiles.h"

namespace xmpptest {

void RecordingTransport::notify(const std::string& data, bool deviceCheck)
{
    // Called before the lock is taken, so the callback may use methods of this object that lock
    // it. The note is not in the list yet at that point.
    if (onNotify) {
        onNotify(data);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        notes_.push_back(data);
        deviceChecks_.push_back(deviceCheck);
    }
    changed_.notify_all();
}

void RecordingTransport::record(const nlohmann::json& note)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        notes_.push_back(note.dump());
        // Keeps both lists the same length, since deviceCheckOf uses an index from one in the
        // other.
        deviceChecks_.push_back(false);
    }
    changed_.notify_all();
}

int32_t RecordingTransport::receiveMessage(const std::string& descriptor)
{
    // With false as the last argument, parse returns a discarded value for bad JSON instead of
    // throwing.
    record({{"descriptor", nlohmann::json::parse(descriptor, nullptr, false)}});
    return 0;
}

void RecordingTransport::messageReport(int64_t, int32_t code, const std::string& data)
{
    record({{"report", nlohmann::json::parse(data, nullptr, false)}, {"code", code}});
}

// The first note that contains the text decides. False also comes back if no note matches, so a
// test that expects false should check separately that the note arrived.
bool RecordingTransport::deviceCheckOf(const std::string& needle)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < notes_.size(); ++i) {
        if (notes_[i].find(needle) != std::string::npos) {
            return deviceChecks_[i];
        }
    }
    return false;
}

std::vector<nlohmann::json> RecordingTransport::descriptors()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<nlohmann::json> out;
    for (const auto& note : notes_) {
        auto json = nlohmann::json::parse(note, nullptr, false);
        if (!json.is_discarded() && json.contains("descriptor")) {
            out.push_back(json["descriptor"]);
        }
    }
    return out;
}

// Returns the first note that satisfies match, including notes recorded before the call, or a JSON
// null after the timeout. match runs with the lock held, so it must not call methods of this
// object that lock.
nlohmann::json RecordingTransport::waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock_);
    // Fixed once, so wake-ups for notes that do not match cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Kept across wake-ups, so a note that did not match is not parsed again.
    size_t seen = 0;
    while (true) {
        for (; seen < notes_.size(); ++seen) {
            auto json = nlohmann::json::parse(notes_[seen], nullptr, false);
            if (!json.is_discarded() && match(json)) {
                return json;
            }
        }
        // The wait releases the lock, so a note may arrive just as time runs out. In that case
        // seen is behind the size and the loop checks the note before giving up.
        if (changed_.wait_until(guard, deadline) == std::cv_status::timeout && seen == notes_.size()) {
            return nullptr;
        }
    }
}

int RecordingTransport::countHealth(int code, const std::string& reason)
{
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& note : notes_) {
        auto json = nlohmann::json::parse(note, nullptr, false);
        n += (!json.is_discarded() && isHealth(json, code, reason)) ? 1 : 0;
    }
    return n;
}

std::vector<std::string> RecordingTransport::all()
{
    std::lock_guard<std::mutex> guard(lock_);
    return notes_;
}

void RecordingTransport::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    notes_.clear();
    deviceChecks_.clear();
}

// An empty reason matches any reason. A missing code counts as 0. st_health has to be an object,
// since value() throws on other types.
bool isHealth(const nlohmann::json& j, int code, const std::string& reason)
{
    if (!j.contains("st_health")) {
        return false;
    }
    const auto& h = j["st_health"];
    return h.value("code", 0) == code && (reason.empty() || h.value("reason", std::string()) == reason);
}

namespace {
// At file level because collect is installed with a null context and has no other way to reach the
// text.
std::mutex logLock;
std::string logText;

void collect(void*, const char* tag, const char* message)
{
    std::lock_guard<std::mutex> guard(logLock);
    logText += tag != nullptr ? tag : "";
    logText += ": ";
    logText += message != nullptr ? message : "";
    logText += "\n";
}
} // namespace

// Does not clear the text, so lines from an earlier capture in the same process are still there.
LogCapture::LogCapture()
{
    duzi::setDuziLogLevel(duzi::logging::VERBOSE);
    duzi::set_duzi_log_cb(nullptr, collect);
}

LogCapture::~LogCapture()
{
    duzi::set_duzi_log_cb(nullptr, nullptr);
}

std::string LogCapture::text()
{
    std::lock_guard<std::mutex> guard(logLock);
    return logText;
}

int LogCapture::count(const std::string& needle)
{
    // Works on a copy, so logging threads are not held up during the search. Moving on by one
    // character counts overlapping matches: "aa" occurs twice in "aaa".
    const std::string all = text();
    int n = 0;
    for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

Peers& peers()
{
    // Created on the first call and shared by later callers until the process ends.
    static Peers p;
    return p;
}

void ProsodyEnvironment::SetUp()
{
    // Capture comes first so that lines logged during startup are kept. A failed ASSERT leaves
    // SetUp at once, so the server is not started without a certificate authority.
    capture_ = std::make_unique<LogCapture>();
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    peers().ca = std::move(ca).value();
    auto server = testsupport::ProsodyServer::start(*peers().ca, options_);
    ASSERT_TRUE(server) << server.error();
    peers().server = std::move(server).value();
    for (const auto& user : users_) {
        ASSERT_TRUE(peers().server->registerUser(user, "pw-" + user));
    }
}

void ProsodyEnvironment::TearDown()
{
    // The server goes before the capture, so lines logged while it stops are still collected.
    peers().server.reset();
    capture_.reset();
}

std::unique_ptr<testsupport::ChildProcess> startChatPeer(const std::string& jid, const std::string& password,
                                                         const std::vector<std::string>& stanzas, int expect,
                                                         const std::string& expectFrom, bool carbons)
{
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    o.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port",
              std::to_string(peers().server->port()), "--ca", peers().server->caFile().string(), "--jid", jid,
              "--password", password, "--expect", std::to_string(expect), "--expect-from", expectFrom,
              "--timeout", "30"};
    if (carbons) {
        o.args.push_back("--carbons");
    }
    // Each stanza gets its own flag, and the order of the vector is kept on the command line.
    for (const auto& stanza : stanzas) {
        o.args.push_back("--stanza");
        o.args.push_back(stanza);
    }
    auto child = testsupport::ChildProcess::spawn(o);
    // ASSERT cannot be used in a function that returns a value. The failure is recorded here and
    // the caller gets a null pointer, which it must check before use.
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(child).value() : nullptr;
}

} // namespace xmpptest
