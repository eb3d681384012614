#pragma once
// A link-time double of hidapi's C functions: the test program defines
// hid_init, hid_enumerate, hid_open_path, hid_write, hid_read, hid_error,
// hid_close and their companions itself, so the HID adapter runs against
// this state instead of the machine's devices. Each call is counted, so a
// test also proves that the double, not the real library, answered.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace hidapidouble {

struct Device {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::optional<std::wstring> manufacturer;  // absent: a null pointer
    std::optional<std::wstring> product;
};

struct State {
    // hid_init's result and the text hid_error(NULL) gives (absent: NULL).
    int initResult = 0;
    std::optional<std::wstring> globalError;
    std::vector<Device> devices;  // what hid_enumerate lists
    bool openFails = false;

    // Per open device: the text hid_error(dev) gives, the result hid_write
    // gives (absent: the length written), hid_read's queue and failure.
    std::optional<std::wstring> deviceError;
    std::optional<int> writeResult;
    std::deque<std::vector<std::uint8_t>> inputs;
    bool readFails = false;

    // What the code under test did.
    int initCalls = 0;
    int enumerateCalls = 0;
    int freeCalls = 0;
    std::vector<std::string> opened;
    std::vector<int> nonblocking;
    std::vector<std::vector<std::uint8_t>> writes;
    int readCalls = 0;
    int closes = 0;
    int openNow = 0;
};

// Fresh for each test.
State& state();
void reset();

}  // namespace hidapidouble
