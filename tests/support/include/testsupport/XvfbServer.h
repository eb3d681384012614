#pragma once
// A private X display (Xvfb) for tests that start a program the way a
// desktop session does, with DISPLAY set. The display number is the first
// free one from 90 on; a number another Xvfb takes meanwhile is skipped.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class XvfbServer {
public:
    static Result<std::unique_ptr<XvfbServer>> start();

    // ":<number>", the value for DISPLAY.
    const std::string& display() const { return display_; }
    std::map<std::string, std::optional<std::string>> environment() const { return {{"DISPLAY", display_}}; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    explicit XvfbServer(TempDir dir) : dir_(std::move(dir)) {}
    TempDir dir_;
    std::string display_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
