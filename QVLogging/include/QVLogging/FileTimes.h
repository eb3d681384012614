#pragma once
// Creation date of a file as far as the file system knows it.

#include <QVLogging/Clock.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace qvlogging {

// The birth time where the file system records it, else the time of the last
// content change; no value when the file cannot be examined.
std::optional<TimePoint> fileCreationDate(const std::filesystem::path& path);

using FileDateReader = std::function<std::optional<TimePoint>(const std::filesystem::path&)>;

}  // namespace qvlogging
