#pragma once
// What the background task manager needs of the application object: begin
// and end named background tasks, the remaining background time and whether
// the application is in the background.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace backgroundmanager {

using BackgroundTaskIdentifier = std::int64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

class BackgroundApplication {
public:
    virtual ~BackgroundApplication() = default;

    // A handle, or kBackgroundTaskInvalid when refused. `expiry` is called on
    // the main queue when the task's time runs out.
    virtual BackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expiry) = 0;
    virtual void endBackgroundTask(BackgroundTaskIdentifier task) = 0;
    // Seconds; the largest finite double while in the foreground.
    virtual double backgroundTimeRemaining() const = 0;
    virtual bool isInBackground() const = 0;
};

// The desktop application: a Linux desktop grants unlimited running time, so
// tasks are only counted handles, the application counts as foreground and
// no expiry ever fires.
class DesktopBackgroundApplication final : public BackgroundApplication {
public:
    BackgroundTaskIdentifier beginBackgroundTask(const std::string& name, std::function<void()> expiry) override;
    void endBackgroundTask(BackgroundTaskIdentifier task) override;
    double backgroundTimeRemaining() const override { return std::numeric_limits<double>::max(); }
    bool isInBackground() const override { return false; }

private:
    BackgroundTaskIdentifier next_ = 0;
};

}  // namespace backgroundmanager
