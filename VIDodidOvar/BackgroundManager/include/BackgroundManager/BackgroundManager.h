#pragma once
// Keeps the application's background tasks under names the caller chooses,
// logs every step, and calls a hook when the last open task closes in the
// background with 600 s or less left. The tables are touched on the main
// queue only: a start from another thread hops there asynchronously, an end
// from another thread hops there and waits (so it must not be called from
// work the main thread is waiting for).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "BackgroundManager/BackgroundApplication.h"
#include "VIDodidOvar/ModuleLog.h"

namespace backgroundmanager {

class BackgroundManager;

class BackgroundManagerDelegate {
public:
    virtual ~BackgroundManagerDelegate() = default;
    // The application is in the background with tasks held but reports more
    // than 1000 s left.
    virtual void backgroundManagerDidDetectCriticalBackgroundTime(BackgroundManager& manager) = 0;
};

class BackgroundManager {
public:
    using LogFunction = std::function<void(const vidodidovar::LogRecord&)>;

    // The process-wide manager on the desktop application object.
    static BackgroundManager& shared();

    // `log` empty: lines go to the module's log handler.
    explicit BackgroundManager(std::shared_ptr<BackgroundApplication> application, LogFunction log = {});
    BackgroundManager(const BackgroundManager&) = delete;
    BackgroundManager& operator=(const BackgroundManager&) = delete;

    // Opens a task under `customIdentifier`, or a new random UUID text when
    // none is given; returns the identifier used. Off the main thread the task
    // opens later, on the main queue.
    std::string startBackgronudTask(std::optional<std::string> customIdentifier = std::nullopt);
    // Off the main thread the task ends later, on the main queue (never
    // waited for).
    void endBackgroundTask(const std::string& customIdentifier);
    void logBackgroundTimeRemaining();

    // Main-queue only, like the tables they guard.
    std::function<void()> onBackgroundTimeEnding = [] {};
    std::weak_ptr<BackgroundManagerDelegate> delegate;

    // Named tasks.
    void startAppStartCompletionBackgroundTask();      // "AppStart", ended 27 s later
    void startDefaultAppCompletionBackgroundTask();    // "DefaultApp", ended 25 s later
    void endDefaultAppCompletionBackroundTask();
    void startFetchCompletionBackgroundTask();         // "FetchCompletion"
    void endFetchCompletionBackroundTask();

    // Snapshots for the main queue (tests, diagnostics).
    const std::set<std::string>& openIdentifiers() const { return openIdentifiers_; }
    const std::map<std::string, BackgroundTaskIdentifier>& identifiers() const { return identifiers_; }

private:
    void startBackgroundMainTask(const std::string& customIdentifier);
    void endBackgroundTask(const std::string& customIdentifier, bool force, bool startingNewTask);
    void endOnMain(const std::string& customIdentifier, bool startingNewTask);
    void write(vidodidovar::LogLevel level, std::string message, std::string_view function, int line) const;
    std::string remaining() const;

    // Keeps queued main-queue work from outliving the manager.
    struct Life {};
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    std::shared_ptr<BackgroundApplication> application_;
    LogFunction log_;
    std::set<std::string> openIdentifiers_;
    std::map<std::string, BackgroundTaskIdentifier> identifiers_;
};

// The text of a remaining time: the shortest decimal that reads back to the
// same double, always with a fraction or an exponent (30 -> "30.0").
std::string formatTimeRemaining(double seconds);

}  // namespace backgroundmanager
