#pragma once
// The driver of the USB presence light.
//
// It watches the HID devices for a supported light (see LightDevice.h),
// keeps the one accepted last as the target of every command, and writes
// what it does to the system log:
// - "Device connected: <description>" when a light is accepted (a later light
//   replaces an earlier one, without notice and without stopping a command
//   being sustained); "Device disconnected" when the connected light goes
//   away (other devices going away do not touch the connection);
// - "<description> status ok" / "... nok" for each input report of a light
//   (ok when its text begins with "0"), "Could not decode a report" when the
//   report is not UTF-8 or no light is connected;
// - "No device" when a command finds no light;
// - "Could not open <description>: <text>" when a light cannot be opened (no
//   access to its device node); it is tried again once it was re-plugged;
// - a light whose reads fail is disconnected ("Device disconnected") and
//   found again at the next look; when its reads fail again in a row,
//   "<description> cannot be read; tried again less and less often, without
//   further lines" once, and it is looked for less and less often (see
//   HidManager.h) and connected and disconnected again without a line
//   until it reads fine or is unplugged;
// - "Eror in sending: <text>" when a write fails, or "Unknown kernel error $@"
//   when the HID library gives no text for it. Nothing is retried.
// Unsupported devices are ignored without a line, and nothing is written
// while nothing changes. A re-plugged light gets nothing until the next
// command.
//
// Threads: create, use and destroy it on the main thread with a main loop
// installed; device checks (every couple of seconds), input reports and the
// resend timer all run on the main loop, on its clock. Nothing fails towards
// the caller.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "BusyLight/KuandoCommand.h"
#include "BusyLight/SystemLog.h"
#include "platform/Cancellable.h"
#include "platform/HidDevice.h"
#include "platform/HidManager.h"
#include "platform/PassthroughSubject.h"
#include "platform/Publisher.h"

namespace busylight {

class Busylight {
public:
    static constexpr std::chrono::seconds kResendInterval{12};
    static constexpr std::size_t kInputReportLength = 64;

    // The machine's HID devices (hidapi) and the system log.
    Busylight();
    Busylight(std::shared_ptr<platform::HidAccess> access, std::shared_ptr<SystemLog> log,
              platform::Clock::duration pollInterval = platform::HidManager::kDefaultPollInterval);
    ~Busylight();
    Busylight(const Busylight&) = delete;
    Busylight& operator=(const Busylight&) = delete;

    // Emits each light at the moment it is accepted; nothing on removal, and
    // nothing replayed to a late subscriber.
    platform::Publisher<std::shared_ptr<platform::HidDevice>> devicePublisher() const;

    // Stops sustaining, then writes `command` once to the connected light.
    void send(const KuandoCommand<OneOff>& command);

    // Stops sustaining, then writes `command` to the connected light now and
    // every 12 seconds until the next send or sustain. The repeats go to the
    // light connected now, also after it was replaced or removed (after a
    // removal they fail and are logged). Without a light nothing is
    // sustained.
    void sustain(const KuandoCommand<Sustained>& command);

private:
    void deviceMatched(const platform::HidDeviceInfo& info);
    void deviceRemoved(const platform::HidDeviceInfo& info);
    void readFailed(const platform::HidDeviceInfo& info, int failuresInARow);
    void inputReport(std::span<const std::uint8_t> report);
    platform::HidDevice* stopSustainingAndFindLight();
    void write(platform::HidDevice& device, const ReportBytes& data);

    std::shared_ptr<platform::HidAccess> access_;
    std::shared_ptr<SystemLog> log_;
    std::shared_ptr<platform::HidDevice> connectedDevice_;
    std::set<std::string> quietPaths_;  // lights whose reads keep failing
    platform::PassthroughSubject<std::shared_ptr<platform::HidDevice>> deviceSubject_;
    platform::Cancellable timer_;
    platform::HidManager manager_;
};

}  // namespace busylight
