/*
 * Writes begin, end and event marks as info lines to the module log, with no timing or state of
 * its own.
 */
#include "VIDodidOvar/MetricLogHandles.h"

#include <string>

#include "VIDodidOvar/ModuleLog.h"

namespace vidodidovar {
namespace {

constexpr std::string_view kFile = "QVRCore/Service/MetricLogHandles";

void mark(std::string_view prefix, std::string_view category, std::string_view name, std::string_view function) {
    std::string text;
    // The extra 1 is the space between category and name; the prefix brings its own, as in "MLH:
    // Begin net load" for category "net" and name "load".
    text.reserve(prefix.size() + category.size() + name.size() + 1);
    text.append(prefix).append(category).append(" ").append(name);
    // Every mark reports this same line number, so the function text is what tells the callers
    // apart.
    logLine(LogLevel::info, std::move(text), function, kFile, __LINE__);
}

}  // namespace

void MetricLogHandles::begin(std::string_view category, std::string_view name) {
    mark("MLH: Begin ", category, name, "begin(category:name:)");
}
void MetricLogHandles::end(std::string_view category, std::string_view name) {
    mark("MLH: End ", category, name, "end(category:name:)");
}
void MetricLogHandles::event(std::string_view category, std::string_view name) {
    mark("MLH: Event ", category, name, "event(category:name:)");
}

}  // namespace vidodidovar
