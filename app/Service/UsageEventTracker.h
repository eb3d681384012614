#pragma once
// The usage-event executor of the program. Usage analytics stay on this
// machine: each event is written as an info line and appended as one JSON
// line to a file in the application-group container,
//     {"name":"<rawValue>","properties":{...},"persistence":"normal"|"critical"}
// ("critical" for the flag critical, "normal" for default and no). Nothing
// leaves the machine.
//
// Each line is appended with one write to a file opened for appending, so
// lines of the program and its helper processes never interleave. A file
// that cannot be written costs the event one error line; the caller is not
// told. Any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/EventTracker/EventTracker.h"

namespace qvlogging {
class Logger;
}

namespace app {

class UsageEventTracker final : public framework::EventTrackerExecuter {
public:
    static constexpr const char* kFileName = "usage-events.jsonl";

    struct Options {
        // Where the lines go; none: kFileName in the edition's app-group container.
        std::optional<std::filesystem::path> file;
        // none: the application logger.
        std::shared_ptr<qvlogging::Logger> logger;
    };

    UsageEventTracker() : UsageEventTracker(Options{}) {}
    explicit UsageEventTracker(Options options);

    void trackEvent(const framework::CodableEvent& event) override;

    // The JSON line (without its line break) of one event.
    static std::string line(const framework::CodableEvent& event);
    // The printed form of a metadata map: ["k": "v", ...], [:] when empty.
    static std::string printed(const framework::EventMetadata& metadata);

private:
    std::optional<std::filesystem::path> file_;
    std::shared_ptr<qvlogging::Logger> logger_;
};

}  // namespace app
