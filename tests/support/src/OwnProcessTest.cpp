/*
 * Reruns a single test of the current binary in a fresh process with its own environment. An
 * environment variable set for the child tells the test body, through runsInItsOwnProcess(), which
 * side it is on, and the parent judges the outcome by exit status and GoogleTest's printed
 * summary.
 */
#include "testsupport/OwnProcessTest.h"

#include <cstdlib>
#include <filesystem>

#include "testsupport/ChildProcess.h"

namespace testsupport {
namespace {

constexpr const char* kOwnProcessEnv = "CALVORIA_TEST_IN_ITS_OWN_PROCESS";

}  // namespace

bool runsInItsOwnProcess() { return std::getenv(kOwnProcessEnv) != nullptr; }

Result<std::string> runTestInItsOwnProcess(const std::string& test,
                                           std::map<std::string, std::optional<std::string>> env,
                                           std::chrono::milliseconds timeout) {
    ChildProcess::Options child;
    child.program = std::filesystem::read_symlink("/proc/self/exe").string();
    // Lets a test be disabled in the normal run and still execute here.
    child.args = {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test};
    child.env = std::move(env);
    // Set after the caller's map is moved in, so the marker wins over an entry of the same name.
    child.env[kOwnProcessEnv] = test;
    child.name = test.substr(0, test.find('.'));
    auto finished = ChildProcess::run(std::move(child), timeout);
    if (!finished) return Error{"could not start " + test + " in its own process: " + finished.error()};
    const auto& process = *finished.value().process;
    if (finished.value().timedOut) return Error{test + " did not end within its time\n" + process.logTail(60)};
    // The exit status is not enough: a filter that matches nothing still exits with 0.
    std::string out = process.stdoutText();
    // Every test the filter names ran and passed; none skipped itself.
    const bool passed = out.find("[  PASSED  ]") != std::string::npos &&
                        out.find("[  FAILED  ]") == std::string::npos &&
                        out.find("[  SKIPPED ]") == std::string::npos &&
                        out.find("0 tests from 0 test suites ran") == std::string::npos;
    if (finished.value().exitStatus != 0 || !passed)
        return Error{test + " failed in its own process (status " + std::to_string(finished.value().exitStatus) +
                     ")\n" + process.logTail(60)};
    return out;
}

}  // namespace testsupport
