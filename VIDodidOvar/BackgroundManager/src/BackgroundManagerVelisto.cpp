// The named tasks of the application.
#include <chrono>

#include "BackgroundManager/BackgroundManager.h"
#include "platform/MainQueue.h"

namespace backgroundmanager {
namespace {

constexpr const char* kAppStart = "AppStart";
constexpr const char* kDefaultApp = "DefaultApp";
constexpr const char* kFetchCompletion = "FetchCompletion";
constexpr std::string_view kVelistoFile = "BackgroundManager/BackgroundManager+Velisto";
constexpr std::string_view kDefaultFunction = "startDefaultAppCompletionBackgroundTask()";

}  // namespace

// The timed ends are not cancelled by an earlier end or a new start; ending
// what is not open only logs.
void BackgroundManager::startAppStartCompletionBackgroundTask() {
    startBackgronudTask(kAppStart);
    std::weak_ptr<Life> life = life_;
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(27000), [this, life] {
        if (life.lock()) endBackgroundTask(kAppStart);
    });
}

void BackgroundManager::startDefaultAppCompletionBackgroundTask() {
    auto log = [this](std::string text, int line) {
        if (log_) {
            log_(vidodidovar::LogRecord{vidodidovar::LogLevel::info, std::move(text), kDefaultFunction, kVelistoFile, line});
        } else {
            vidodidovar::logLine(vidodidovar::LogLevel::info, std::move(text), kDefaultFunction, kVelistoFile, line);
        }
    };
    log("Start Default App Task ... ---", __LINE__);
    startBackgronudTask(kDefaultApp);
    std::weak_ptr<Life> life = life_;
    platform::MainQueue::asyncAfter(std::chrono::milliseconds(25000), [this, life, log] {
        if (!life.lock()) return;
        log("End Default APp task ... ___", __LINE__);
        endBackgroundTask(kDefaultApp);
    });
}

void BackgroundManager::endDefaultAppCompletionBackroundTask() { endBackgroundTask(kDefaultApp); }

void BackgroundManager::startFetchCompletionBackgroundTask() { startBackgronudTask(kFetchCompletion); }

void BackgroundManager::endFetchCompletionBackroundTask() { endBackgroundTask(kFetchCompletion); }

}  // namespace backgroundmanager
