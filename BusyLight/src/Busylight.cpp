#include "BusyLight/Busylight.h"

#include <utility>

#include "BusyLight/LightDevice.h"
#include "Utf8.h"
#include "platform/RepeatingTimer.h"

namespace busylight {
namespace {

constexpr std::uint8_t kReportId = 0;

}  // namespace

Busylight::Busylight() : Busylight(platform::makeHidApiAccess(), makeSyslog()) {}

Busylight::Busylight(std::shared_ptr<platform::HidAccess> access, std::shared_ptr<SystemLog> log,
                     platform::Clock::duration pollInterval)
    : access_(std::move(access)), log_(std::move(log)), manager_(access_, kLightMatching, pollInterval) {
    // The manager is a member: its callbacks never outlive this object.
    manager_.setMatchingCallback([this](const platform::HidDeviceInfo& info) { deviceMatched(info); });
    manager_.setRemovalCallback([this](const platform::HidDeviceInfo& info) { deviceRemoved(info); });
    manager_.setReadFailureCallback(
        [this](const platform::HidDeviceInfo& info, int failuresInARow) { readFailed(info, failuresInARow); });
    if (auto opened = manager_.open(); !opened) {
        log_->write("Could not start HID access: " + opened.error().message);
    }
}

Busylight::~Busylight() = default;

platform::Publisher<std::shared_ptr<platform::HidDevice>> Busylight::devicePublisher() const {
    return deviceSubject_.publisher();
}

void Busylight::deviceMatched(const platform::HidDeviceInfo& info) {
    if (!isSupportedLight(info.vendorId, info.productId)) return;
    auto opened = access_->open(info);
    if (!opened) {
        log_->write("Could not open " + deviceDescription(info) + ": " + opened.error().message);
        return;
    }
    std::shared_ptr<platform::HidDevice> device = std::move(opened).value();
    connectedDevice_ = device;
    deviceSubject_.send(device);
    if (!quietPaths_.count(info.path)) log_->write("Device connected: " + deviceDescription(info));
    manager_.registerInputReportCallback(device, kInputReportLength,
                                         [this](std::span<const std::uint8_t> report) { inputReport(report); });
}

void Busylight::deviceRemoved(const platform::HidDeviceInfo& info) {
    // Only the connected light going away ends the connection; a second
    // light unplugged must not darken the one in use.
    quietPaths_.erase(info.path);
    if (!connectedDevice_ || connectedDevice_->info().path != info.path) return;
    connectedDevice_.reset();
    log_->write("Device disconnected");
}

void Busylight::readFailed(const platform::HidDeviceInfo& info, int failuresInARow) {
    const bool connected = connectedDevice_ && connectedDevice_->info().path == info.path;
    if (connected) connectedDevice_.reset();
    if (quietPaths_.count(info.path)) return;
    if (failuresInARow <= 1) {
        if (connected) log_->write("Device disconnected");
        return;
    }
    quietPaths_.insert(info.path);
    log_->write(deviceDescription(info) + " cannot be read; tried again less and less often, without further lines");
}

void Busylight::inputReport(std::span<const std::uint8_t> report) {
    if (!detail::isValidUtf8(report) || !connectedDevice_) {
        log_->write("Could not decode a report");
        return;
    }
    quietPaths_.erase(connectedDevice_->info().path);  // it reads fine again
    const bool ok = !report.empty() && report.front() == '0';
    log_->write(deviceDescription(connectedDevice_->info()) + " status " + (ok ? "ok" : "nok"));
}

void Busylight::write(platform::HidDevice& device, const ReportBytes& data) {
    auto written = device.writeOutputReport(kReportId, data);
    if (written) return;
    const auto& text = written.error().message;
    log_->write(text.empty() ? std::string("Unknown kernel error $@") : "Eror in sending: " + text);
}

// Both ways of sending begin here: whatever was sustained stops, also when
// there is no light to send to.
platform::HidDevice* Busylight::stopSustainingAndFindLight() {
    timer_.cancel();
    if (!connectedDevice_) log_->write("No device");
    return connectedDevice_.get();
}

void Busylight::send(const KuandoCommand<OneOff>& command) {
    if (auto* device = stopSustainingAndFindLight()) write(*device, command.data());
}

void Busylight::sustain(const KuandoCommand<Sustained>& command) {
    auto* device = stopSustainingAndFindLight();
    if (!device) return;
    write(*device, command.data());
    // The repeats keep the light of this moment open, also once it is
    // removed or replaced: its writes then fail and are logged, and no write
    // ever goes through a closed handle. The timer is a member, so `this`
    // outlives every tick.
    timer_ = platform::repeatOnMain(kResendInterval,
                                    [this, light = connectedDevice_, data = command.data()] { write(*light, data); });
}

}  // namespace busylight
