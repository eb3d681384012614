#pragma once
// One usage event as it is queued and handed to an executor.

#include <map>
#include <optional>
#include <string>

namespace framework {

// The weight of an event; stored as its integer raw value.
enum class EventTrackerFlag { default_ = 1, critical = 2, no = 3 };

constexpr int rawValue(EventTrackerFlag flag) { return static_cast<int>(flag); }
constexpr std::optional<EventTrackerFlag> eventTrackerFlagFromRawValue(long long raw) {
    if (raw >= 1 && raw <= 3) return static_cast<EventTrackerFlag>(raw);
    return std::nullopt;
}

using EventMetadata = std::map<std::string, std::string>;

// JSON form: {"rawValue": name, "metaData": {..}, "flag": 1|2|3}.
struct CodableEvent {
    std::string rawValue;
    EventMetadata metaData;
    EventTrackerFlag flag = EventTrackerFlag::default_;

    bool operator==(const CodableEvent&) const = default;
};

}  // namespace framework
