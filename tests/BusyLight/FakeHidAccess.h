#pragma once
// HID access without hardware: devices are plugged and unplugged by the test,
// every output report written through an open handle is recorded with its
// bytes, and input reports are queued per device. A write or read on an
// unplugged device fails like the kernel does ("No such device"), and the
// fake counts open handles so a test sees who keeps a light open. A write
// through a handle that was already closed fails the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HidDevice.h"

namespace busylighttest {

inline platform::HidDeviceInfo lightInfo(std::string path, std::uint16_t vendor = 0x27BB,
                                         std::uint16_t product = 0x3BCD, std::uint16_t usagePage = 0xFF00,
                                         std::uint16_t usage = 1) {
    return {std::move(path), vendor, product, usagePage, usage, "PLENOM APS", "Busylight UC Omega"};
}

class FakeHidAccess final : public platform::HidAccess {
public:
    struct Write {
        std::string path;
        std::uint8_t reportId;
        std::vector<std::uint8_t> bytes;
        bool delivered;  // false when the write failed
    };

    struct Port {
        platform::HidDeviceInfo info;
        bool present = true;
        std::deque<std::vector<std::uint8_t>> inputs;
        std::optional<std::string> writeError;  // set: writes fail with this text
        std::optional<std::string> openError;   // set: opening fails with this text
        std::optional<std::string> readError;   // set: reads fail with this text
    };

    // State the access and its handles share, so a handle may outlive the
    // access object.
    struct Shared {
        std::vector<Write> writes;
        std::map<std::string, std::shared_ptr<Port>> ports;  // by path, plugged or not
        int openHandles = 0;
        int opens = 0;
    };

    void plug(const platform::HidDeviceInfo& info) {
        auto port = std::make_shared<Port>();
        port->info = info;
        shared_->ports[info.path] = port;  // a new port: old handles stay on the old one
        order_.push_back(info.path);
    }
    void unplug(const std::string& path) {
        if (auto it = shared_->ports.find(path); it != shared_->ports.end()) it->second->present = false;
        std::erase(order_, path);
    }
    void queueInput(const std::string& path, std::vector<std::uint8_t> report) {
        shared_->ports.at(path)->inputs.push_back(std::move(report));
    }
    void failOpen(const std::string& path, std::string text) { shared_->ports.at(path)->openError = std::move(text); }
    void failWrites(const std::string& path, std::string text) { shared_->ports.at(path)->writeError = std::move(text); }
    void failReads(const std::string& path, std::optional<std::string> text) {
        shared_->ports.at(path)->readError = std::move(text);
    }

    const std::vector<Write>& writes() const { return shared_->writes; }
    int openHandles() const { return shared_->openHandles; }
    int opens() const { return shared_->opens; }

    // Set: the access reports device changes, when the test calls
    // reportChange() (as the system would after a plug or an unplug).
    bool reportsChanges = false;
    void reportChange() {
        if (changed_) changed_();
    }
    bool watched() const { return static_cast<bool>(changed_); }

    std::optional<std::string> initError;
    int initCalls = 0;
    int enumerations = 0;

    platform::Result<void> init() override {
        ++initCalls;
        if (initError) return platform::Error{-1, *initError};
        return {};
    }

    std::vector<platform::HidDeviceInfo> enumerate() override {
        ++enumerations;
        std::vector<platform::HidDeviceInfo> list;
        for (const auto& path : order_) list.push_back(shared_->ports.at(path)->info);
        return list;
    }

    platform::Result<std::unique_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo& info) override {
        auto it = shared_->ports.find(info.path);
        if (it == shared_->ports.end() || !it->second->present) return platform::Error{-1, "No such device"};
        if (it->second->openError) return platform::Error{-1, *it->second->openError};
        ++shared_->opens;
        return std::unique_ptr<platform::HidDevice>(std::make_unique<Handle>(shared_, it->second, info));
    }

    std::optional<platform::Cancellable> watchDevices(std::function<void()> changed) override {
        if (!reportsChanges) return std::nullopt;
        changed_ = std::move(changed);
        return platform::Cancellable([this] { changed_ = nullptr; });
    }

private:
    std::function<void()> changed_;

    class Handle final : public platform::HidDevice {
    public:
        Handle(std::shared_ptr<Shared> shared, std::shared_ptr<Port> port, platform::HidDeviceInfo info)
            : shared_(std::move(shared)), port_(std::move(port)), info_(std::move(info)) {
            ++shared_->openHandles;
        }
        ~Handle() override {
            closed_ = true;
            --shared_->openHandles;
        }

        const platform::HidDeviceInfo& info() const override { return info_; }

        platform::Result<void> writeOutputReport(std::uint8_t reportId,
                                                 std::span<const std::uint8_t> report) override {
            if (closed_) ADD_FAILURE() << "write through a closed handle of " << info_.path;
            const bool fails = !port_->present || port_->writeError;
            shared_->writes.push_back({info_.path, reportId, {report.begin(), report.end()}, !fails});
            if (!port_->present) return platform::Error{-1, "No such device"};
            if (port_->writeError) return platform::Error{-1, *port_->writeError};
            return {};
        }

        platform::Result<std::optional<std::vector<std::uint8_t>>> readInputReport(std::size_t maxLength) override {
            if (!port_->present) return platform::Error{-1, "No such device"};
            if (port_->readError) return platform::Error{-1, *port_->readError};
            if (port_->inputs.empty()) return std::optional<std::vector<std::uint8_t>>();
            auto report = std::move(port_->inputs.front());
            port_->inputs.pop_front();
            if (report.size() > maxLength) report.resize(maxLength);
            return std::optional<std::vector<std::uint8_t>>(std::move(report));
        }

    private:
        std::shared_ptr<Shared> shared_;
        std::shared_ptr<Port> port_;
        platform::HidDeviceInfo info_;
        bool closed_ = false;
    };

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::string> order_;  // plugged paths in plug order
};

}  // namespace busylighttest
