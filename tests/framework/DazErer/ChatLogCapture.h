/*
 * Keeps the shared logger's messages in memory so that a test can check what was logged. The
 * scoped object attaches a capture on construction and detaches the same one on destruction. In
 * between, each message reaches output(), which stores its text and level under a mutex. The
 * readers take the same mutex and return copies, so a test may look while other threads are still
 * logging.
 */
#pragma once
// Collects the messages the shared logger writes while it lives.

#include <QVLogging/Destination.h>
#include <QVLogging/LoggerProvider.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace chatmodeltest {

class ChatLogCapture final : public qvlogging::Destination {
public:
    ChatLogCapture() : Destination("chat-model-capture") { setOutputLevel(qvlogging::LogLevel::verbose); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> linesAt(qvlogging::LogLevel level) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Text and level of one message share an index, so both vectors must grow together
            // under one lock.
            if (levels_[i] == level) out.push_back(lines_[i]);
        }
        return out;
    }

protected:
    void output(const qvlogging::LogDetails& details, std::string_view) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(details.message);
        levels_.push_back(details.level);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<qvlogging::LogLevel> levels_;
};

// Attached to the shared logger for its lifetime.
class ScopedChatLogCapture {
public:
    ScopedChatLogCapture() { qvlogging::LoggerProvider::shared()->add(capture_); }
    ~ScopedChatLogCapture() { qvlogging::LoggerProvider::shared()->remove(capture_); }
    ChatLogCapture& operator*() { return *capture_; }
    ChatLogCapture* operator->() { return capture_.get(); }

private:
    std::shared_ptr<ChatLogCapture> capture_ = std::make_shared<ChatLogCapture>();
};

}  // namespace chatmodeltest
