/*
 * Uses the level's numeric value as an index into a name table, which must follow the enum's
 * order; larger values give "None".
 */
#include "QVLogging/LogLevel.h"

#include <array>

namespace qvlogging {

std::string_view levelName(LogLevel level) noexcept {
    static constexpr std::array<std::string_view, kLogLevelCount> names{
        "Verbose", "Debug", "Info", "Notice", "Warning", "Error", "Severe", "Alert", "Emergency", "None"};
    const auto index = static_cast<std::size_t>(level);
    return index < names.size() ? names[index] : std::string_view("None");
}

}  // namespace qvlogging
