// HID access on hidapi's hidraw back end. hidapi hands out texts as wide
// strings (UTF-32 here) and writes the report id as the first byte of every
// output transfer.

#include <hidapi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <thread>
#include <utility>

#include "ThreadName.h"
#include "platform/HidDevice.h"
#include "platform/LateLibrary.h"

namespace platform {
namespace {

void appendUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Device texts are short; a longer one is cut rather than read without end.
constexpr std::size_t kMaxTextLength = 1024;

std::string utf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < kMaxTextLength && text[i] != L'\0'; ++i) {
        appendUtf8(out, static_cast<char32_t>(text[i]));
    }
    return out;
}

Error lastError(hid_device* device, int code) { return Error{code, utf8(hid_error(device))}; }

class HidApiDevice final : public HidDevice {
public:
    HidApiDevice(hid_device* handle, HidDeviceInfo info) : handle_(handle), info_(std::move(info)) {}
    ~HidApiDevice() override { hid_close(handle_); }
    HidApiDevice(const HidApiDevice&) = delete;
    HidApiDevice& operator=(const HidApiDevice&) = delete;

    const HidDeviceInfo& info() const override { return info_; }

    Result<void> writeOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) override {
        std::vector<unsigned char> transfer;
        transfer.reserve(report.size() + 1);
        transfer.push_back(reportId);
        transfer.insert(transfer.end(), report.begin(), report.end());
        const int written = hid_write(handle_, transfer.data(), transfer.size());
        if (written < 0) return lastError(handle_, written);
        if (static_cast<std::size_t>(written) != transfer.size()) {
            return Error{written, "short write"};
        }
        return {};
    }

    Result<std::optional<std::vector<std::uint8_t>>> readInputReport(std::size_t maxLength) override {
        std::vector<std::uint8_t> buffer(maxLength);
        const int got = hid_read(handle_, buffer.data(), buffer.size());
        if (got < 0) return lastError(handle_, got);
        if (got == 0) return std::optional<std::vector<std::uint8_t>>();
        buffer.resize(static_cast<std::size_t>(got));
        return std::optional<std::vector<std::uint8_t>>(std::move(buffer));
    }

private:
    hid_device* handle_;
    HidDeviceInfo info_;
};

// Device nodes of the hidraw back end come and go in /dev; a watch on that
// folder tells of every plug and unplug without looking at intervals. One
// thread per watch sleeps in poll() until a node changes or the watch ends.
class DeviceNodeWatch {
public:
    static std::optional<Cancellable> start(std::function<void()> changed) {
        const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify < 0) return std::nullopt;
        const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (stop < 0 || ::inotify_add_watch(notify, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM |
                                                                IN_MOVED_TO) < 0) {
            ::close(notify);
            if (stop >= 0) ::close(stop);
            return std::nullopt;
        }
        auto thread = std::make_shared<std::thread>([notify, stop, changed = std::move(changed)] {
            run(notify, stop, changed);
        });
        return Cancellable([thread, notify, stop] {
            const std::uint64_t one = 1;
            (void)!::write(stop, &one, sizeof one);
            if (thread->joinable()) thread->join();
            ::close(notify);
            ::close(stop);
        });
    }

private:
    static void run(int notify, int stop, const std::function<void()>& changed) {
        detail::nameThisThread("calvoria-hid");
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{notify, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            bool hidNode = false;
            for (;;) {
                const ssize_t got = ::read(notify, buffer, sizeof buffer);
                if (got <= 0) break;
                for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0) hidNode = true;
                    if (event->mask & IN_Q_OVERFLOW) hidNode = true;  // events were lost
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (hidNode) changed();
        }
    }
};

class HidApiAccess final : public HidAccess {
public:
    Result<void> init() override {
        // The program starts without hidapi; its calls bind once it is open.
        if (openLibraryLate(CALVORIA_HID_LIBRARY) == nullptr) return Error{0, "the HID library could not be opened"};
        const int result = hid_init();
        if (result != 0) return lastError(nullptr, result);
        return {};
    }

    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> devices;
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* d = list; d; d = d->next) {
            HidDeviceInfo info;
            info.path = d->path ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.manufacturer = utf8(d->manufacturer_string);
            info.product = utf8(d->product_string);
            devices.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        return devices;
    }

    Result<std::unique_ptr<HidDevice>> open(const HidDeviceInfo& info) override {
        hid_device* handle = hid_open_path(info.path.c_str());
        if (!handle) return lastError(nullptr, -1);
        // Reads poll from the main loop: they must never wait.
        if (hid_set_nonblocking(handle, 1) != 0) {
            auto error = lastError(handle, -1);
            hid_close(handle);
            return error;
        }
        return std::unique_ptr<HidDevice>(std::make_unique<HidApiDevice>(handle, info));
    }

    std::optional<Cancellable> watchDevices(std::function<void()> changed) override {
        return DeviceNodeWatch::start(std::move(changed));
    }
};

}  // namespace

std::shared_ptr<HidAccess> makeHidApiAccess() { return std::make_shared<HidApiAccess>(); }

}  // namespace platform
