#pragma once
// A system-log sink that keeps the lines for the test to read.

#include <string>
#include <vector>

#include "BusyLight/SystemLog.h"

namespace busylighttest {

class RecordingLog final : public busylight::SystemLog {
public:
    void write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

}  // namespace busylighttest
