/*
 * Logs each usage event and appends it as a JSON line to a local file. trackEvent uses printed()
 * for the log and line() for the file, which is opened and closed again for every event, so calls
 * share no descriptor.
 */
#include "app/Service/UsageEventTracker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "framework/Edition/Davirazizu.h"
#include "platform/Paths.h"

namespace app {

namespace {

std::optional<std::filesystem::path> defaultUsageEventFile() {
    auto container = platform::appGroupContainer(framework::Davirazizu::config().getAppGroup());
    if (!container) return std::nullopt;
    return *container / UsageEventTracker::kFileName;
}

// Appends the whole text with one write; a short write is finished, never interleaved.
bool appendUsageEventLine(const std::filesystem::path& file, const std::string& text, std::string& failure) {
    // O_APPEND places each write at the current end of the file, even with several processes
    // writing. The mode 0600 applies only when the file is created.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // Interrupted before any byte was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Read before close, which may overwrite errno.
            failure = std::strerror(errno);
            ::close(fd);
            return false;
        }
        // If 50 of 120 bytes were written, the next round starts at byte 50 with 70 to go.
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

UsageEventTracker::UsageEventTracker(Options options)
    : file_(options.file ? std::move(options.file) : defaultUsageEventFile()),
      logger_(options.logger ? std::move(options.logger) : qvlogging::LoggerProvider::shared()) {}

std::string UsageEventTracker::printed(const framework::EventMetadata& metadata) {
    if (metadata.empty()) return "[:]";
    std::string text = "[";
    for (const auto& [key, value] : metadata) {
        // A length above 1 means an entry already follows the bracket, so the first one gets no
        // comma.
        if (text.size() > 1) text += ", ";
        // Invalid UTF-8 is replaced; with the library's default handler dump would throw.
        text += nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ": " +
                nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return text + "]";
}

std::string UsageEventTracker::line(const framework::CodableEvent& event) {
    nlohmann::json object = {
        {"name", event.rawValue},
        {"properties", event.metaData},
        {"persistence", event.flag == framework::EventTrackerFlag::critical ? "critical" : "normal"},
    };
    // Without indentation, and with line breaks inside strings escaped, an event always fits on
    // one line.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void UsageEventTracker::trackEvent(const framework::CodableEvent& event) {
    logger_->info(event.rawValue + " " + printed(event.metaData));
    if (!file_) {
        logger_->error("Usage event not stored: no application-group container");
        return;
    }
    std::string failure;
    // The line break is part of the same text, so it is not a separate append.
    if (!appendUsageEventLine(*file_, line(event) + "\n", failure))
        logger_->error("Usage event not stored: " + failure);
}

}  // namespace app
