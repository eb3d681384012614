#pragma once
// When to write a logger's summaries of the lines its rate limit left out
// (internal). A logger that leaves out a line asks for a call a second
// later; one thread of the process, started at the first such request,
// sleeps until the earliest and makes it. Nothing wakes while nothing was
// left out.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qvlogging {

class Logger;

class LineSummaryTimer {
public:
    using Clock = std::chrono::steady_clock;

    static LineSummaryTimer& shared();
    ~LineSummaryTimer();

    // `logger`'s writeLeftOutSummaries runs at `due` (if the logger is still there).
    void schedule(std::weak_ptr<Logger> logger, Clock::time_point due);

private:
    LineSummaryTimer() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::weak_ptr<Logger>> due_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qvlogging
