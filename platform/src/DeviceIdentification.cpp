/*
 * Finds a name for this computer by trying sources from the most to the least telling. The
 * overload without arguments collects the real inputs, and the other one makes the choice from
 * whatever folder and strings it is given.
 */
#include "platform/DeviceIdentification.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

namespace platform {
namespace {

// The first line of a small sysfs file, trimmed; at most 256 bytes are read.
std::string firstDMILine(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount gives the bytes really read, so a file shorter than 256 bytes leaves no zero bytes at
    // the end.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    text = text.substr(first, last - first + 1);
    // Firmware placeholders name nothing.
    if (text == "To Be Filled By O.E.M." || text == "System Product Name" || text == "Default string") return {};
    return text;
}

}  // namespace

std::string DeviceIdentification::deviceName(const std::filesystem::path& dmiFolder, const std::string& machine,
                                             const std::string& hostIdentifier) {
    // A missing, blank or placeholder product name comes back empty and falls through to the
    // machine, for example "x86_64", then to the host identifier.
    if (auto product = firstDMILine(dmiFolder / "product_name"); !product.empty()) return product;
    if (!machine.empty()) return machine;
    return hostIdentifier.empty() ? std::string("Linux") : hostIdentifier;
}

std::string DeviceIdentification::deviceName() {
    std::string machine;
    utsname names{};
    // If uname fails, machine stays empty and the host identifier is used.
    if (::uname(&names) == 0) machine = names.machine;
    std::string host = std::to_string(::gethostid());
    return deviceName("/sys/class/dmi/id", machine, host);
}

}  // namespace platform
