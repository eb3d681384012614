/*
 * Builds engines on temporary databases and collects what they hand back. The callbacks set in
 * makeEngine() pass reports and notifications to a Recorder, where a test thread can block until
 * enough have arrived. LogCapture gathers log lines through the library's callback for as long as
 * it lives. Both are filled and read under their own mutex, as engine threads write while the test
 * reads.
 */
#include "EngineFixture.h"

#include "dazerer/Logger.h"

namespace enginetest {

void Recorder::addReport(StateReport report)
{
    // Called before the lock is taken, so the hook may use the recorder itself, and no waiter sees
    // the report until the hook has returned.
    if (onReport) {
        onReport(report);
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.push_back(std::move(report));
    }
    changed_.notify_all();
}

void Recorder::addNotification(Notification notification)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        notifications_.push_back(std::move(notification));
    }
    changed_.notify_all();
}

std::vector<StateReport> Recorder::reports() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

std::vector<Notification> Recorder::notifications() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return notifications_;
}

bool Recorder::waitForReports(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before the first wait too, so earlier reports count. The count is
    // the total so far, not the number of new ones; false means the time ran out.
    return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= count; });
}

bool Recorder::waitForNotifications(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return notifications_.size() >= count; });
}

LogCapture::LogCapture() { duzi::set_duzi_log_cb(this, &LogCapture::callback); }

// Clears the callback, as the logger would otherwise keep calling into a destroyed object.
LogCapture::~LogCapture() { duzi::set_duzi_log_cb(nullptr, nullptr); }

void LogCapture::callback(void* context, const char*, const char* message)
{
    auto* self = static_cast<LogCapture*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->lines_.emplace_back(message);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
}

size_t LogCapture::count(const std::string& part) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    size_t n = 0;
    for (const auto& line : lines_) {
        // Counts lines, not occurrences: a line "ab ab" adds 1 for the part "ab".
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

const std::string& storeKey()
{
    static const std::string key(32, '\x5a');
    return key;
}

void EngineFixture::SetUp()
{
    auto dir = testsupport::TempDir::createInMemory("engine");
    // A fatal failure in SetUp() keeps the test body from running without a folder.
    ASSERT_TRUE(dir.ok());
    dir_ = std::make_unique<testsupport::TempDir>(std::move(dir.value()));
}

std::string EngineFixture::path(const std::string& name) const { return (dir_->path() / name).string(); }

std::unique_ptr<duzi::AppInterfaceImpl> EngineFixture::makeEngine(bool initialised, const std::string& ownUser)
{
    // Gives each engine its own files: the first gets conv0.db and raw0.db, the second conv1.db
    // and raw1.db.
    const int n = storeCount_++;
    auto store = std::make_unique<duzi::SQLiteStoreConv>();
    store->setKey(storeKey());
    EXPECT_EQ(store->openStore(path("conv" + std::to_string(n) + ".db")), 0);
    auto raw = std::make_unique<duzi::RawDataStore>();
    EXPECT_EQ(raw->openStore(path("raw" + std::to_string(n) + ".db")), 0);
    // The callbacks capture the fixture, so the returned engine must be destroyed before recorder_
    // is.
    auto engine = std::make_unique<duzi::AppInterfaceImpl>(
        ownUser, std::move(store), std::move(raw),
        [](const std::string&, const std::string&, const std::string&) { return 0; },
        [this](int64_t id, int32_t code, const std::string& json) { recorder_.addReport({id, code, json}); },
        [this](int32_t type, const std::string& name, const std::string& json) {
            recorder_.addNotification({type, name, json, std::this_thread::get_id()});
        });
    if (initialised) {
        engine->initDone_ = true;
        engine->checkStartRunThread();
    }
    return engine;
}

std::unique_ptr<duzi::CmdQueueInfo_> sendJob(uint64_t transportId, const std::string& receiver, int32_t action)
{
    auto info = job(duzi::SendMessage);
    info->transportMsgId = transportId;
    info->text1 = receiver;
    // The message id is derived from the transport id, so 7 gives "MSG-7".
    info->text3 = "MSG-" + std::to_string(transportId);
    info->intValue = action;
    return info;
}

std::unique_ptr<duzi::CmdQueueInfo_> job(int32_t command)
{
    auto info = std::make_unique<duzi::CmdQueueInfo_>();
    info->command = command;
    return info;
}

} // namespace enginetest
