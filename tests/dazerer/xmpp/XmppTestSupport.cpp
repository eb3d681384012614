#include "XmppTestSupport.h"

#include "dazerer/Logger.h"

namespace xmpptest {

void RecordingTransport::notify(const std::string& data, bool deviceCheck)
{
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

nlohmann::json RecordingTransport::waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t seen = 0;
    while (true) {
        for (; seen < notes_.size(); ++seen) {
            auto json = nlohmann::json::parse(notes_[seen], nullptr, false);
            if (!json.is_discarded() && match(json)) {
                return json;
            }
        }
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

bool isHealth(const nlohmann::json& j, int code, const std::string& reason)
{
    if (!j.contains("st_health")) {
        return false;
    }
    const auto& h = j["st_health"];
    return h.value("code", 0) == code && (reason.empty() || h.value("reason", std::string()) == reason);
}

namespace {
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
    const std::string all = text();
    int n = 0;
    for (size_t pos = all.find(needle); pos != std::string::npos; pos = all.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

} // namespace xmpptest
