#pragma once
// HID device access, the stand-in for the system's HID manager and devices.
//
// HidAccess lists the HID devices of the machine and opens one by its path;
// an open HidDevice writes output reports and reads input reports without
// blocking. A device stays open for as long as its HidDevice lives: the
// destructor closes it, and nothing else does. A device that was unplugged
// while open stays a valid object; its writes and reads then fail.
//
// Errors carry the library's last error text in `message` (empty when the
// library has none) and the failing call's result in `code`.
//
// Not thread-safe: one thread (the main thread) uses an access object and the
// devices it opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Cancellable.h"
#include "platform/Result.h"

namespace platform {

struct HidDeviceInfo {
    std::string path;  // the device node; unique among present devices
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::string manufacturer;  // UTF-8, empty when the device has none
    std::string product;       // UTF-8, empty when the device has none

    bool operator==(const HidDeviceInfo&) const = default;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;

    virtual const HidDeviceInfo& info() const = 0;

    // Writes one output report: the report id, then `report`, as one
    // transfer. Fails when the device is gone or refuses the write.
    virtual Result<void> writeOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) = 0;

    // The next waiting input report (at most `maxLength` bytes), or nothing
    // when none is waiting. Never blocks. Fails when the device is gone.
    virtual Result<std::optional<std::vector<std::uint8_t>>> readInputReport(std::size_t maxLength) = 0;
};

class HidAccess {
public:
    virtual ~HidAccess() = default;

    // Prepares the library; call once before the rest.
    virtual Result<void> init() = 0;

    // Every HID device present now, in the library's order. An empty list
    // means no device (the library cannot tell that from a failed look-up).
    virtual std::vector<HidDeviceInfo> enumerate() = 0;

    // Opens the device at `info.path` for non-blocking reads; the device
    // keeps `info` as its own.
    virtual Result<std::unique_ptr<HidDevice>> open(const HidDeviceInfo& info) = 0;

    // Calls `changed`, on a thread of the access's own, whenever HID devices
    // may have come or gone, until the token ends (ending it waits for a
    // call under way). Nothing when the access cannot tell: its users then
    // look at the devices at intervals.
    virtual std::optional<Cancellable> watchDevices(std::function<void()> changed) {
        (void)changed;
        return std::nullopt;
    }
};

// HID access on hidapi (hidraw back end); in the platform_hid library, the
// only one that links hidapi.
std::shared_ptr<HidAccess> makeHidApiAccess();

}  // namespace platform
