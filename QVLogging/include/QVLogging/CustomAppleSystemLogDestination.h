#pragma once
// The console destination with the system's own decoration (tags element).

#include <QVLogging/ConsoleDestination.h>

#include <atomic>

namespace qvlogging {

class CustomAppleSystemLogDestination : public ConsoleDestination {
public:
    explicit CustomAppleSystemLogDestination(std::string identifier = {});

    bool showTags() const { return showTags_.load(std::memory_order_relaxed); }
    void setShowTags(bool on) { showTags_.store(on, std::memory_order_relaxed); }

    void process(const LogDetails& details) override;

private:
    std::atomic<bool> showTags_{false};
};

}  // namespace qvlogging
