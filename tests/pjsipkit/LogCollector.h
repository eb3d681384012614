/*
 * Keeps log output in memory so that a test can assert on it. Each level method hands its level
 * name, the message producer and the function name to one private add, which builds the line and
 * appends it under a mutex; the other arguments are dropped. Readers get copies made under the
 * same mutex, so logging may go on in other threads meanwhile.
 */
#pragma once
// Test sink for the SIP logger: keeps every line as "level:text" (with the
// function name when asked) and can be installed on the shared logger.

#include <pjsipkit/SIPLogger.h>

#include <mutex>
#include <string>
#include <vector>

namespace sipcoretest {

class LogCollector : public sip::SIPLoggerProtocol {
public:
    explicit LogCollector(bool withFunction = false) : withFunction_(withFunction) {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Lines whose text contains `part`.
    std::vector<std::string> matching(const std::string& part) const {
        std::vector<std::string> out;
        // Searches a copy from lines(), which takes the lock itself; holding mutex_ here too would
        // deadlock, since it is not recursive. The level prefix is searched as well, so "error:"
        // finds a level.
        for (const auto& l : lines()) {
            if (l.find(part) != std::string::npos) out.push_back(l);
        }
        return out;
    }

    void error(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("error", m, fn);
    }
    void info(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("info", m, fn);
    }
    void warning(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("warning", m, fn);
    }
    void debug(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("debug", m, fn);
    }
    void verbose(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("verbose", m, fn);
    }
    void severe(sip::MessageProducer m, const char* fn, const char*, std::int64_t, const sip::SIPLogUserInfo&) override {
        add("severe", m, fn);
    }

private:
    void add(const char* level, sip::MessageProducer m, const char* fn) {
        // The producer runs before the lock is taken, so one that logs in turn does not deadlock.
        // Without a value the line is just "info:".
        std::string line = std::string(level) + ":" + m().value_or("");
        if (withFunction_ && fn && *fn) line += std::string("@") + fn;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    bool withFunction_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace sipcoretest
