#include "platform/HidManager.h"

#include <set>
#include <utility>

#include "platform/RepeatingTimer.h"

namespace platform {

HidManager::HidManager(std::shared_ptr<HidAccess> access, HidMatching matching, Clock::duration pollInterval)
    : access_(std::move(access)), matching_(matching), pollInterval_(pollInterval) {}

HidManager::~HidManager() = default;

void HidManager::setMatchingCallback(DeviceCallback callback) { onMatching_ = std::move(callback); }

void HidManager::setRemovalCallback(DeviceCallback callback) { onRemoval_ = std::move(callback); }

Result<void> HidManager::open() {
    auto started = access_->init();
    if (!started) return started;
    // The token lives in this object, so `this` outlives every tick.
    poller_ = repeatOnMain(pollInterval_, [this] { poll(); }, Clock::duration::zero());
    return {};
}

void HidManager::registerInputReportCallback(std::shared_ptr<HidDevice> device, std::size_t length,
                                             InputReportCallback callback) {
    if (!device || length == 0) return;
    registrations_.push_back({std::move(device), length, std::move(callback)});
}

void HidManager::poll() {
    const auto devices = access_->enumerate();
    std::set<std::string> present;
    for (const auto& d : devices) {
        if (matching_.matches(d)) present.insert(d.path);
    }
    std::vector<std::string> gone;
    for (const auto& [path, info] : known_) {
        if (!present.count(path)) gone.push_back(path);
    }
    for (const auto& path : gone) removeDevice(path);
    for (const auto& d : devices) {
        if (!matching_.matches(d) || known_.count(d.path)) continue;
        known_.emplace(d.path, d);
        if (onMatching_) onMatching_(d);
    }
    readInputReports();
}

void HidManager::readInputReports() {
    // Callbacks may register devices or remove them: walk a copy.
    const auto registrations = registrations_;
    std::set<std::string> failed;
    for (const auto& r : registrations) {
        const auto& path = r.device->info().path;
        if (failed.count(path)) continue;
        for (std::size_t n = 0; n < kMaxReportsPerStep; ++n) {
            auto report = r.device->readInputReport(r.length);
            if (!report) {
                failed.insert(path);
                break;
            }
            if (!report.value()) break;
            if (r.callback) r.callback(*report.value());
        }
    }
    for (const auto& path : failed) removeDevice(path);
}

void HidManager::removeDevice(const std::string& path) {
    std::erase_if(registrations_, [&](const Registration& r) { return r.device->info().path == path; });
    auto it = known_.find(path);
    if (it == known_.end()) return;
    const HidDeviceInfo info = it->second;
    known_.erase(it);
    if (onRemoval_) onRemoval_(info);
}

}  // namespace platform
