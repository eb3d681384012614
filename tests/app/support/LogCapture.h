/*
 * Logging appends to one list under a mutex and the queries search a copy of it, so a test can ask
 * while other threads still log.
 */
#pragma once
// A logger destination that keeps every line with its level, for tests that
// check what was logged.

#include <QVLogging/Destination.h>
#include <QVLogging/Logger.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class LogCapture final : public qvlogging::Destination {
public:
    LogCapture() : Destination("capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Counts lines, not occurrences: a line holding `text` twice adds 1, and an empty `text`
    // matches every line.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines()) n += line.second.find(text) != std::string::npos;
        return n;
    }
    // Stricter than count(): the whole message must equal `text`, at exactly this level.
    bool has(qvlogging::LogLevel level, const std::string& text) const {
        for (const auto& line : lines())
            if (line.first == level && line.second == text) return true;
        return false;
    }

protected:
    // Stores the message from `details` and ignores the second argument, so has() compares with
    // that message alone.
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(details.level, details.message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<qvlogging::LogLevel, std::string>> lines_;
};

}  // namespace apptest
