/*
 * Answers hidapi's C calls from a single State that a test fills beforehand and inspects
 * afterwards. Handles carry no behaviour of their own: reads, writes and their failures come from
 * that shared state whichever device is passed. Lists and handles are heap memory, which the
 * caller gives back through hid_free_enumeration and hid_close.
 */
#include "HidApiDouble.h"

#include <hidapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

struct hid_device_ {
    std::string path;
};

namespace hidapidouble {

State& state() {
    static State s;
    return s;
}

// Also zeroes openNow, so a handle closed after a reset would take the count to -1.
void reset() { state() = State(); }

namespace {

wchar_t* copy(const std::optional<std::wstring>& text) {
    if (!text) return nullptr;
    // The extra zeroed element ends the string; hid_free_enumeration frees the copy.
    auto* out = static_cast<wchar_t*>(std::calloc(text->size() + 1, sizeof(wchar_t)));
    std::wmemcpy(out, text->c_str(), text->size());
    return out;
}

}  // namespace
}  // namespace hidapidouble

using hidapidouble::state;

extern "C" {

int hid_init(void) {
    ++state().initCalls;
    return state().initResult;
}

int hid_exit(void) { return 0; }

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    ++state().enumerateCalls;
    if (vendor_id != 0 || product_id != 0) return nullptr;  // the adapter asks for all
    hid_device_info* head = nullptr;
    // Points at the link to fill next, which keeps the devices in order and yields null when there
    // are none.
    hid_device_info** tail = &head;
    for (const auto& d : state().devices) {
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(d.path.c_str());
        info->vendor_id = d.vendorId;
        info->product_id = d.productId;
        info->usage_page = d.usagePage;
        info->usage = d.usage;
        info->manufacturer_string = hidapidouble::copy(d.manufacturer);
        info->product_string = hidapidouble::copy(d.product);
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(struct hid_device_info* devs) {
    ++state().freeCalls;
    while (devs) {
        auto* next = devs->next;
        std::free(devs->path);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open_path(const char* path) {
    // Recorded before the failure check, so refused attempts are listed too.
    state().opened.push_back(path);
    if (state().openFails) return nullptr;
    ++state().openNow;
    return new hid_device_{path};
}

int hid_set_nonblocking(hid_device*, int nonblock) {
    state().nonblocking.push_back(nonblock);
    return 0;
}

int hid_write(hid_device*, const unsigned char* data, size_t length) {
    state().writes.emplace_back(data, data + length);
    return state().writeResult.value_or(static_cast<int>(length));
}

int hid_read(hid_device*, unsigned char* data, size_t length) {
    ++state().readCalls;
    if (state().readFails) return -1;
    if (state().inputs.empty()) return 0;
    auto report = std::move(state().inputs.front());
    state().inputs.pop_front();
    // What does not fit is lost, since the report has already left the queue.
    const size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

const wchar_t* hid_error(hid_device* dev) {
    // The returned pointer refers to text inside the state and lasts only until that text changes.
    const auto& text = dev ? state().deviceError : state().globalError;
    return text ? text->c_str() : nullptr;
}

void hid_close(hid_device* dev) {
    ++state().closes;
    --state().openNow;
    delete dev;
}

}  // extern "C"
