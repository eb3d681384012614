#pragma once
// The name this machine goes by in the PBX's device list: the product name
// the firmware reports (DMI), else the kernel's machine name, else the raw
// host identifier. Reads small system files; callable from any thread.

#include <filesystem>
#include <string>

namespace platform {

class DeviceIdentification {
public:
    // The descriptive name of this machine; never empty.
    static std::string deviceName();
    // The same over another system root (tests): `dmiFolder` holds
    // "product_name"; `machine` and `hostIdentifier` are
    // the fall-backs in order.
    static std::string deviceName(const std::filesystem::path& dmiFolder, const std::string& machine,
                                  const std::string& hostIdentifier);
};

}  // namespace platform
