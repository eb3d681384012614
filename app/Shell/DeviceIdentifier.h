#pragma once
// The device identifier the application reports to the SIP layer, the
// settings store and the chat engine, and the run-time clock of log lines.
//
// On Linux the machine's identifier (/etc/machine-id) stands in for the
// vendor identifier, in the upper-case hyphenated UUID form. All functions
// here are thread-safe.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Lower-case hex SHA-256 of the vendor identifier's text immediately
// followed by the bundle identifier; none when either is missing or empty.
std::optional<std::string> deviceIdentifierHash(const std::optional<std::string>& vendorIdentifier,
                                                const std::optional<std::string>& bundleIdentifier);
// The same for this machine and the edition's application identifier.
std::optional<std::string> deviceIdentifierHash();

// The 32 hex digits of a machine-id file as "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
// none when the file is missing or holds anything else.
std::optional<std::string> vendorIdentifierFrom(const std::filesystem::path& machineIdFile);

// The process-wide clock since launch. The launch sequence makes the
// instance; `start` never changes afterwards.
class RuntimeLog {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static RuntimeLog& shared();
    TimePoint start() const { return start_; }
    // "<seconds since start, three decimals>; <message>".
    std::string elapsedText(std::string_view message) const;
    static std::string elapsedText(std::chrono::duration<double> elapsed, std::string_view message);

private:
    RuntimeLog() : start_(std::chrono::steady_clock::now()) {}
    TimePoint start_;
};

}  // namespace app
