#include "BackgroundManager/BackgroundManager.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <utility>

#include "platform/MainQueue.h"
#include "VIDodidOvar/HexEncoding.h"
#include "VIDodidOvar/RandomBytes.h"

namespace backgroundmanager {
namespace {

using vidodidovar::LogLevel;

constexpr std::string_view kFile = "BackgroundManager/BackgroundManager";
constexpr std::string_view kStartFunction = "startBackgroundMainTask(customIdentifier:)";
constexpr std::string_view kEndFunction = "endBackgroundTask(customIdentifier:force:startingNewTask:)";
constexpr std::string_view kRemainingFunction = "logBackgroundTimeRemaining()";

std::string randomUuidText() {
    auto random = vidodidovar::randomOfLength(16);
    vidodidovar::Bytes b = random.ok() ? std::move(random).value() : vidodidovar::Bytes(16, 0);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
    std::string hex = vidodidovar::hexEncodedString(b);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Every incoming call holds a task: listed whole, a flood of calls would
// write a line as long as the flood on each new call and rotate the log's
// history away within seconds. The first few are named, the rest counted.
constexpr std::size_t kNamedOpenTasks = 10;

std::string setText(const std::set<std::string>& ids) {
    std::string out = "[";
    std::size_t named = 0;
    for (const auto& id : ids) {
        if (named == kNamedOpenTasks) break;
        if (named++ > 0) out += ", ";
        out += "\"" + id + "\"";
    }
    if (ids.size() > named) out += ", ... " + std::to_string(ids.size() - named) + " more";
    return out + "]";
}

}  // namespace

std::string formatTimeRemaining(double seconds) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
    std::string text(buf, ec == std::errc() ? end : buf);
    if (text.find_first_of(".eEni") == std::string::npos) text += ".0";  // n/i: nan, inf
    return text;
}

BackgroundTaskIdentifier DesktopBackgroundApplication::beginBackgroundTask(const std::string&,
                                                                           std::function<void()>) {
    return ++next_;
}

void DesktopBackgroundApplication::endBackgroundTask(BackgroundTaskIdentifier) {}

BackgroundManager& BackgroundManager::shared() {
    static BackgroundManager manager(std::make_shared<DesktopBackgroundApplication>());
    return manager;
}

BackgroundManager::BackgroundManager(std::shared_ptr<BackgroundApplication> application, LogFunction log)
    : application_(std::move(application)), log_(std::move(log)) {}

void BackgroundManager::write(LogLevel level, std::string message, std::string_view function, int line) const {
    if (log_) {
        log_(vidodidovar::LogRecord{level, std::move(message), function, kFile, line});
    } else {
        vidodidovar::logLine(level, std::move(message), function, kFile, line);
    }
}

std::string BackgroundManager::remaining() const { return formatTimeRemaining(application_->backgroundTimeRemaining()); }

std::string BackgroundManager::startBackgronudTask(std::optional<std::string> customIdentifier) {
    std::string id = customIdentifier ? std::move(*customIdentifier) : randomUuidText();
    if (platform::MainQueue::isMainThread()) {
        startBackgroundMainTask(id);
    } else {
        std::weak_ptr<Life> life = life_;
        platform::MainQueue::async([this, life, id] {
            if (life.lock()) startBackgroundMainTask(id);
        });
    }
    return id;
}

void BackgroundManager::startBackgroundMainTask(const std::string& id) {
    write(LogLevel::warning, "Begin Backgroundtask " + id, kStartFunction, __LINE__);
    write(LogLevel::warning, "TimeRemaining " + remaining(), kStartFunction, __LINE__);
    endBackgroundTask(id, false, true);
    write(LogLevel::warning,
          "Currently Open Identifiers: " + std::to_string(openIdentifiers_.size()) +
              " bgIdentifiers: " + std::to_string(identifiers_.size()),
          kStartFunction, __LINE__);
    openIdentifiers_.insert(id);

    std::weak_ptr<Life> life = life_;
    const BackgroundTaskIdentifier handle = application_->beginBackgroundTask(id, [this, life, id] {
        if (!life.lock()) return;
        write(LogLevel::warning,
              "Completion of Background Task. Try to end background task No More time From System " + id,
              kStartFunction, __LINE__);
        endBackgroundTask(id, false, false);
    });
    if (handle == kBackgroundTaskInvalid) {
        write(LogLevel::warning, "Error in Starting Bacgkround task.", kStartFunction, __LINE__);
    }
    write(LogLevel::info, "Did Start Background Task " + id + ". Background Time Remaining: " + remaining(),
          kStartFunction, __LINE__);
    identifiers_[id] = handle;
    write(LogLevel::warning, "Currently Open after starting " + setText(openIdentifiers_), kStartFunction, __LINE__);
    platform::MainQueue::asyncAfter(std::chrono::seconds(1), [this, life] {
        if (life.lock()) write(LogLevel::info, "Time Remaining: " + remaining(), kStartFunction, __LINE__);
    });
}

void BackgroundManager::endBackgroundTask(const std::string& customIdentifier) {
    endBackgroundTask(customIdentifier, false, false);
}

void BackgroundManager::endBackgroundTask(const std::string& id, bool /*force*/, bool startingNewTask) {
    if (platform::MainQueue::isMainThread()) {
        endOnMain(id, startingNewTask);
        return;
    }
    write(LogLevel::warning, "BackgroundManager try ending Background task in Backgroun thread. Will go to Main Thread",
          kEndFunction, __LINE__);
    // Queued, not waited for: a pool thread that waited for the main queue
    // would be one thread fewer for the work the main thread may be waiting
    // on. Work queued after this from the same thread runs after it.
    std::weak_ptr<Life> life = life_;
    platform::MainQueue::async([this, life, id, startingNewTask] {
        if (life.lock()) endOnMain(id, startingNewTask);
    });
}

void BackgroundManager::endOnMain(const std::string& id, bool startingNewTask) {
    if (!identifiers_.empty() && application_->isInBackground() &&
        application_->backgroundTimeRemaining() > 1000.0) {
        write(LogLevel::warning, "BackgroundTimeRemaining " + remaining(), kEndFunction, __LINE__);
        write(LogLevel::warning,
              "Did Detect Critical Backgound Time error. Application is in Background but Remaining time is not in "
              "expected range",
              kEndFunction, __LINE__);
        if (auto d = delegate.lock()) d->backgroundManagerDidDetectCriticalBackgroundTime(*this);
    }

    const std::size_t openBefore = openIdentifiers_.size();
    openIdentifiers_.erase(id);

    if (openBefore > 0 && openIdentifiers_.empty() && !startingNewTask && application_->isInBackground()) {
        const double r = application_->backgroundTimeRemaining();
        const std::string rText = formatTimeRemaining(r);
        write(LogLevel::error,
              "No more backgronud tasks. will now end background time. Remaining: " + rText +
                  " more than 60 seconds? " + (r > 60.0 ? "true" : "false"),
              kEndFunction, __LINE__);
        write(LogLevel::error, "No more backgronud tasks.", kEndFunction, __LINE__);
        if (r > 600.0) {
            write(LogLevel::info,
                  "There is more than 600 seconds background time left: " + rText + ". Will not BackgroundTIme Ending.",
                  kEndFunction, __LINE__);
        } else {
            write(LogLevel::info, "Just " + rText + " seconds open. Will now call onBackgroundTimeEnding",
                  kEndFunction, __LINE__);
            if (onBackgroundTimeEnding) onBackgroundTimeEnding();
        }
    }

    auto it = identifiers_.find(id);
    if (it != identifiers_.end() && it->second != kBackgroundTaskInvalid) {
        write(LogLevel::warning, "end Backgroundtask " + id, kEndFunction, __LINE__);
        const BackgroundTaskIdentifier handle = it->second;
        identifiers_.erase(it);
        application_->endBackgroundTask(handle);
    } else {
        write(LogLevel::warning, id + " is not listened in identifiers. Will not End.", kEndFunction, __LINE__);
    }
    write(LogLevel::warning, "BackgroundTimeRemaining " + remaining(), kEndFunction, __LINE__);
    write(LogLevel::warning, "Currently Open " + setText(openIdentifiers_), kEndFunction, __LINE__);
}

void BackgroundManager::logBackgroundTimeRemaining() {
    if (!platform::MainQueue::isMainThread()) {
        std::weak_ptr<Life> life = life_;
        platform::MainQueue::async([this, life] {
            if (life.lock()) logBackgroundTimeRemaining();
        });
        return;
    }
    write(LogLevel::error, "remaining Time: " + remaining(), kRemainingFunction, __LINE__);
}

}  // namespace backgroundmanager
