#pragma once
// The messages of SIPp's -trace_msg files in a SIPp working folder, in the
// order written: each with its date (ms since the epoch, local time as SIPp
// writes it), its direction and its start line. The dates are read to the
// microsecond, where SIPp's response times (-trace_rtt) move on its coarse
// clock, a kernel tick (4 ms) at a step.
//
// A trace line looks like
//   "----------------------------------------------- 2026-12-17 10:32:15.499955"
// followed by "TCP message sent (N bytes):" (or "received") and the message.
// The files are another program's output: lines are read up to a bound
// (longer ones, bodies mostly, are skipped).

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "BoundedLines.h"

namespace sipcoretest {

struct SippTracedMessage {
    double dateMs = 0;
    bool sent = false;
    std::string startLine;
};

// The date of a trace line in ms since the epoch; 0 when it holds none.
inline double sippTraceDateMs(std::string_view line) {
    const auto at = line.find_last_of('-');
    if (at == std::string_view::npos || at < 8) return 0;
    const std::string text(line.substr(at - 7));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%lf", &year, &month, &day, &hour, &minute, &second) != 6) return 0;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return double(std::mktime(&parts)) * 1000.0 + second * 1000.0;
}

inline std::vector<SippTracedMessage> readSippMessages(const std::filesystem::path& dir) {
    constexpr std::size_t kLineLimit = 4096;
    std::vector<SippTracedMessage> messages;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find("_messages.log") == std::string::npos) continue;
        double date = 0;
        enum class Next { date, direction, startLine } next = Next::date;
        bool sent = false;
        readBoundedLines(entry.path(), kLineLimit, [&](std::string_view line) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.rfind("-----", 0) == 0) {
                date = sippTraceDateMs(line);
                next = date > 0 ? Next::direction : Next::date;
            } else if (next == Next::direction && (line.find("message sent") != std::string_view::npos ||
                                                   line.find("message received") != std::string_view::npos)) {
                sent = line.find("message sent") != std::string_view::npos;
                next = Next::startLine;
            } else if (next == Next::startLine && !line.empty()) {
                messages.push_back(SippTracedMessage{date, sent, std::string(line)});
                next = Next::date;
            }
            return true;
        });
    }
    return messages;
}

}  // namespace sipcoretest
