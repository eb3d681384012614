#pragma once
// The engine logs a line for each accept or socket the system refuses for
// want of descriptors ("Too many open files"): a flood of connections would
// write one per connection. Such lines pass once per kind (the text without
// the object addresses it names), then none of that kind for a quiet time;
// the first one after it says how many were left out. Other lines pass as
// they are.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sip {

class RefusalLogLimit {
public:
    using Clock = std::chrono::steady_clock;
    explicit RefusalLogLimit(Clock::duration quiet = std::chrono::minutes(1)) : quiet_(quiet) {}

    // The line to log for `line` at `now`, or nothing when it is left out.
    std::optional<std::string> admit(std::string_view line, Clock::time_point now);

private:
    struct Kind {
        Clock::time_point passed;
        std::size_t leftOut = 0;
    };
    Clock::duration quiet_;
    std::mutex mutex_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

// `line` without the object addresses ("0x7f..") the engine's lines name.
std::string withoutAddresses(std::string_view line);

}  // namespace sip
