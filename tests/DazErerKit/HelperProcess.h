#pragma once
// Helper processes of the chat tests: this test binary re-run in another
// mode, taking commands from numbered files ("cmd-N") in its folder and
// answering each with a code in "ack-N".

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"

namespace chattest {

inline std::unique_ptr<testsupport::ChildProcess> spawnSelf(const std::string& mode,
                                                            const std::vector<std::string>& args,
                                                            const std::string& name,
                                                            const std::filesystem::path& logDir)
{
    testsupport::ChildProcess::Options options;
    options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    options.args = {mode};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.name = name;
    options.logDir = logDir;
    auto child = testsupport::ChildProcess::spawn(options);
    EXPECT_TRUE(child) << child.error();
    return child ? std::move(child).value() : nullptr;
}

// The code in an answer file, waiting up to 30 s for it; -999 when none came.
// The helpers write their answers in place, so a file that exists may not
// hold its code yet: it counts once a number can be read from it.
inline int readAnswerFile(const std::filesystem::path& ack)
{
    for (int i = 0; i < 600; ++i) {
        int code = 0;
        if (std::ifstream in(ack); in && (in >> code)) {
            return code;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -999;
}

// Writes command `n` atomically and waits up to 30 s for its answer; -999
// when none came.
inline int sendCommandFile(const std::filesystem::path& folder, int n, const std::string& text)
{
    const auto file = folder / ("cmd-" + std::to_string(n));
    std::ofstream(file.string() + ".tmp") << text;
    std::filesystem::rename(file.string() + ".tmp", file);
    return readAnswerFile(folder / ("ack-" + std::to_string(n)));
}

template <class Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace chattest
