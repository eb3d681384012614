/*
 * Derives a stable device hash from the machine-id file and the application identifier, and
 * formats log lines with the time since the clock was first used. A missing or malformed
 * identifier travels through as an empty optional instead of a hash of partial data.
 */
#include "app/Shell/DeviceIdentifier.h"

#include <cctype>
#include <cstdio>
#include <fstream>

#include "VIDodidOvar/Sha256.h"
#include "framework/Edition/Davirazizu.h"

namespace app {

std::optional<std::string> deviceIdentifierHash(const std::optional<std::string>& vendorIdentifier,
                                                const std::optional<std::string>& bundleIdentifier) {
    if (!vendorIdentifier || vendorIdentifier->empty()) return std::nullopt;
    if (!bundleIdentifier || bundleIdentifier->empty()) return std::nullopt;
    // Joined without a separator, vendor first; changing either would change the hash of every
    // device.
    return vidodidovar::sha256String(*vendorIdentifier + *bundleIdentifier);
}

std::optional<std::string> vendorIdentifierFrom(const std::filesystem::path& machineIdFile) {
    std::ifstream in(machineIdFile);
    if (!in) return std::nullopt;
    char buffer[64] = {};
    in.read(buffer, sizeof(buffer) - 1);
    // A short file sets the stream's fail state, but gcount still tells how many bytes arrived.
    std::string raw(buffer, static_cast<std::size_t>(in.gcount()));
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == ' ')) raw.pop_back();
    if (raw.size() != 32) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(raw[i]))) return std::nullopt;
        // Hyphens go in before digits 8, 12, 16 and 20, giving groups of 8-4-4-4-12.
        if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(raw[i])));
    }
    return text;
}

std::optional<std::string> deviceIdentifierHash() {
    auto vendor = vendorIdentifierFrom("/etc/machine-id");
    // Also tried when the first file exists but is malformed.
    if (!vendor) vendor = vendorIdentifierFrom("/var/lib/dbus/machine-id");
    return deviceIdentifierHash(vendor, framework::Davirazizu::config().mainAppIdentifier());
}

RuntimeLog& RuntimeLog::shared() {
    // Time zero is the first call to shared, so a late first call shortens every elapsed time.
    static RuntimeLog instance;
    return instance;
}

std::string RuntimeLog::elapsedText(std::string_view message) const {
    return elapsedText(std::chrono::steady_clock::now() - start_, message);
}

std::string RuntimeLog::elapsedText(std::chrono::duration<double> elapsed, std::string_view message) {
    char seconds[48];
    // 1.5 seconds with "ready" gives "1.500; ready".
    std::snprintf(seconds, sizeof(seconds), "%.3f", elapsed.count());
    return std::string(seconds) + "; " + std::string(message);
}

}  // namespace app
