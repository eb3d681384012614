#pragma once
// Marks of measured intervals. This desktop build has no metric service, so
// a mark is only its info line "MLH: Begin|End|Event <category> <name>".

#include <string_view>

namespace vidodidovar {

class MetricLogHandles {
public:
    MetricLogHandles() = delete;
    static void begin(std::string_view category, std::string_view name);
    static void end(std::string_view category, std::string_view name);
    static void event(std::string_view category, std::string_view name);
};

}  // namespace vidodidovar
