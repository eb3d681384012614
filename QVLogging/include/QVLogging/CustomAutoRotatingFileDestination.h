#pragma once
// The rolling file destination every log file of the system is written by:
// the system's decoration, with an optional tags element.

#include <QVLogging/AutoRotatingFileDestination.h>

#include <atomic>

namespace qvlogging {

class CustomAutoRotatingFileDestination : public AutoRotatingFileDestination {
public:
    explicit CustomAutoRotatingFileDestination(Options options);

    bool showTags() const { return showTags_.load(std::memory_order_relaxed); }
    void setShowTags(bool on) { showTags_.store(on, std::memory_order_relaxed); }

    void process(const LogDetails& details) override;

private:
    std::atomic<bool> showTags_{false};
};

}  // namespace qvlogging
