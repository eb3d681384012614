#include "RefusalLogLimit.h"

#include <cctype>

namespace sip {

namespace {

// EMFILE and ENFILE ("Too many open files in system") as strerror words them.
constexpr std::string_view kOutOfDescriptors = "Too many open files";
// The kinds a line can take are few (one per place in the engine that opens
// a descriptor); past this many, the rest share one.
constexpr std::size_t kMaxKinds = 32;

}  // namespace

std::string withoutAddresses(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
            i += 2;
            while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
            out += "0x";
            continue;
        }
        out += line[i++];
    }
    return out;
}

std::optional<std::string> RefusalLogLimit::admit(std::string_view line, Clock::time_point now) {
    if (line.find(kOutOfDescriptors) == std::string_view::npos) return std::string(line);
    std::string key = withoutAddresses(line);
    std::lock_guard lock(mutex_);
    if (!kinds_.count(key) && kinds_.size() >= kMaxKinds) key = "(other)";
    auto [found, added] = kinds_.try_emplace(std::move(key), Kind{now, 0});
    Kind& kind = found->second;
    if (added) return std::string(line);
    if (now - kind.passed < quiet_) {
        ++kind.leftOut;
        return std::nullopt;
    }
    const std::size_t leftOut = kind.leftOut;
    kind = Kind{now, 0};
    if (leftOut == 0) return std::string(line);
    return std::string(line) + " (" + std::to_string(leftOut) + " more like it not logged)";
}

}  // namespace sip
