/*
 * Keeps the set of known HID devices in step with enumeration and passes their input reports to
 * registered callbacks. Each poll reports removals, then announces new devices, then reads
 * reports. A device watch triggers polls where one can be had, with a timer added only while there
 * is something to read or retry; without a watch the timer runs throughout. A device whose read
 * fails is forgotten, and a later poll announces it again after a growing delay.
 */
#include "platform/HidManager.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/RepeatingTimer.h"

namespace platform {

HidManager::HidManager(std::shared_ptr<HidAccess> access, HidMatching matching, Clock::duration pollInterval)
    : access_(std::move(access)), matching_(matching), pollInterval_(pollInterval) {}

HidManager::~HidManager() = default;

void HidManager::setMatchingCallback(DeviceCallback callback) { onMatching_ = std::move(callback); }

void HidManager::setRemovalCallback(DeviceCallback callback) { onRemoval_ = std::move(callback); }

void HidManager::setReadFailureCallback(ReadFailureCallback callback) { onReadFailure_ = std::move(callback); }

Result<void> HidManager::open() {
    auto started = access_->init();
    if (!started) return started;
    std::weak_ptr<bool> alive = alive_;
    auto lookOnMain = [this, alive] {
        // The check runs on the main queue right before `this` is used, so a look still queued
        // when the manager is gone does nothing.
        MainQueue::async([this, alive] {
            if (alive.lock()) poll();
        });
    };
    if (auto watch = access_->watchDevices(lookOnMain)) {
        watch_ = std::move(*watch);
        watching_ = true;
        lookOnMain();
        return {};
    }
    // The token lives in this object, so `this` outlives every tick.
    poller_ = repeatOnMain(pollInterval_, [this] { poll(); }, Clock::duration::zero());
    return {};
}

void HidManager::updatePolling() {
    // Without a watch the timer is the only way to notice devices, so it must keep running.
    if (!watching_) return;
    // A failing device may stay in the list, where no device change would bring a poll when its
    // retry falls due.
    const bool needed = !registrations_.empty() || !failing_.empty();
    if (!needed) {
        poller_.cancel();
    } else if (!poller_.isActive()) {
        poller_ = repeatOnMain(pollInterval_, [this] { poll(); });
    }
}

void HidManager::registerInputReportCallback(std::shared_ptr<HidDevice> device, std::size_t length,
                                             InputReportCallback callback) {
    if (!device || length == 0) return;
    registrations_.push_back({std::move(device), length, std::move(callback)});
    updatePolling();
}

void HidManager::poll() {
    const auto devices = access_->enumerate();
    std::set<std::string> present;
    for (const auto& d : devices) {
        if (matching_.matches(d)) present.insert(d.path);
    }
    // Collected first because removeDevice erases from known_, which would invalidate the iterator
    // of the loop above.
    std::vector<std::string> gone;
    for (const auto& [path, info] : known_) {
        if (!present.count(path)) gone.push_back(path);
    }
    for (const auto& path : gone) removeDevice(path);
    // A device that left the list starts afresh when it comes back.
    std::erase_if(failing_, [&](const auto& entry) { return !present.count(entry.first); });
    const auto now = MainQueue::clock()->now();
    for (const auto& d : devices) {
        if (!matching_.matches(d) || known_.count(d.path)) continue;
        if (auto failing = failing_.find(d.path); failing != failing_.end() && now < failing->second.retryAt) continue;
        // Entered before the callback; a registration made there is read later in this same poll.
        known_.emplace(d.path, d);
        if (onMatching_) onMatching_(d);
    }
    readInputReports();
    updatePolling();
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
            // A successful read, even one that yields no report, ends the run of failures.
            failing_.erase(path);
            if (!report.value()) break;
            if (r.callback) r.callback(*report.value());
        }
    }
    for (const auto& path : failed) readFailed(path);
}

void HidManager::readFailed(const std::string& path) {
    const auto info = forget(path);
    if (!info) return;
    Failing& failing = failing_[path];
    ++failing.inARow;
    auto delay = pollInterval_;
    // Doubles for each further failure, so the third in a row waits four intervals; stopping at
    // the cap keeps a long run from overflowing.
    for (int i = 1; i < failing.inARow && delay < kLongestRetryDelay; ++i) delay *= 2;
    // Half an interval less, so a tick that comes slightly early still counts: after a first
    // failure the very next tick may retry.
    failing.retryAt = MainQueue::clock()->now() + std::min<Clock::duration>(delay, kLongestRetryDelay) - pollInterval_ / 2;
    if (onReadFailure_) {
        onReadFailure_(*info, failing.inARow);
    } else if (onRemoval_) {
        onRemoval_(*info);
    }
}

void HidManager::removeDevice(const std::string& path) {
    if (const auto info = forget(path); info && onRemoval_) onRemoval_(*info);
}

// Registrations go even when the path is not known; the empty result then keeps callers from
// reporting the same loss twice.
std::optional<HidDeviceInfo> HidManager::forget(const std::string& path) {
    std::erase_if(registrations_, [&](const Registration& r) { return r.device->info().path == path; });
    auto it = known_.find(path);
    if (it == known_.end()) return std::nullopt;
    HidDeviceInfo info = it->second;
    known_.erase(it);
    return info;
}

}  // namespace platform
