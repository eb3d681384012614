#pragma once
// Watches the HID devices that fit a matching rule (usage page and usage)
// and reads input reports of the devices registered for them: the stand-in
// for the system's HID manager with its matching, removal and input-report
// callbacks.
//
// open() runs the first look-up on the main queue at once (never inline).
// Where the access reports device changes (HidAccess::watchDevices), each
// change brings a look-up, and the manager looks every poll interval on the
// main loop's clock only while it has devices to read or to retry: a program
// with no device attached stays asleep. Where it does not, the manager looks
// every poll interval throughout. A fitting device whose path
// was not there at the previous look-up is reported to the matching
// callback; a reported device whose path is gone is reported to the removal
// callback (with the details it was matched with). Input reports of the
// registered devices are read in the same step, after the look-up. A device
// whose read fails is taken as removed: it is reported to the read-failure
// callback (the removal callback when there is none) with the number of
// failures in a row and, if still listed, matched again after one poll
// interval, two after a second failure in a row, then four, up to five
// minutes; a successful read or its path leaving the list ends the row.
//
// A registration keeps its device open until the device is removed. The
// manager logs nothing. Main thread only; callbacks run there. Destroying
// the manager stops the polling and closes the devices only it holds.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Clock.h"
#include "platform/HidDevice.h"
#include "platform/Result.h"

namespace platform {

struct HidMatching {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;

    bool matches(const HidDeviceInfo& info) const { return info.usagePage == usagePage && info.usage == usage; }
};

class HidManager {
public:
    using DeviceCallback = std::function<void(const HidDeviceInfo&)>;
    using InputReportCallback = std::function<void(std::span<const std::uint8_t>)>;

    static constexpr Clock::duration kDefaultPollInterval = std::chrono::seconds(2);
    // Reports read from one device in one step at the most; the rest waits.
    static constexpr std::size_t kMaxReportsPerStep = 32;

    HidManager(std::shared_ptr<HidAccess> access, HidMatching matching,
               Clock::duration pollInterval = kDefaultPollInterval);
    ~HidManager();
    HidManager(const HidManager&) = delete;
    HidManager& operator=(const HidManager&) = delete;

    using ReadFailureCallback = std::function<void(const HidDeviceInfo&, int failuresInARow)>;
    static constexpr Clock::duration kLongestRetryDelay = std::chrono::minutes(5);

    void setMatchingCallback(DeviceCallback callback);
    void setRemovalCallback(DeviceCallback callback);
    void setReadFailureCallback(ReadFailureCallback callback);

    // Prepares the HID library and starts polling. On failure nothing is
    // polled and the library's error is returned.
    Result<void> open();

    // Reads input reports of `device` (at most `length` bytes each) until
    // the device is removed.
    void registerInputReportCallback(std::shared_ptr<HidDevice> device, std::size_t length,
                                     InputReportCallback callback);

private:
    struct Registration {
        std::shared_ptr<HidDevice> device;
        std::size_t length = 0;
        InputReportCallback callback;
    };

    struct Failing {
        int inARow = 0;
        Clock::time_point retryAt{};
    };

    void poll();
    // With change reports: looks at intervals only while something needs it.
    void updatePolling();
    void readInputReports();
    void removeDevice(const std::string& path);
    void readFailed(const std::string& path);
    // Drops the device's registrations; its details, if it was known.
    std::optional<HidDeviceInfo> forget(const std::string& path);

    std::shared_ptr<HidAccess> access_;
    HidMatching matching_;
    Clock::duration pollInterval_;
    DeviceCallback onMatching_;
    DeviceCallback onRemoval_;
    ReadFailureCallback onReadFailure_;
    std::map<std::string, Failing> failing_;  // by path: devices whose reads failed
    std::map<std::string, HidDeviceInfo> known_;  // by path
    std::vector<Registration> registrations_;
    bool watching_ = false;
    Cancellable poller_;
    // Posted look-ups check it: they may come after the manager is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Cancellable watch_;  // ends first: its thread may be posting
};

}  // namespace platform
