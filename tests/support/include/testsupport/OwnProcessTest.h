#pragma once
// One test of the running test program, run again in a process of its own:
// for a test that makes a process-wide object (a shared instance, the
// process's home or folders) that no later test of the same program could
// undo. The test named is a DISABLED_ one, so the program's own run leaves
// it out; the child runs it alone, with `env` changed on top of this
// process's environment (an empty optional removes a variable). The test
// itself skips unless runsInItsOwnProcess() (a run of every disabled test
// would otherwise run it among the others):
//
//   TEST(Suite, Case) {
//       auto ran = testsupport::runTestInItsOwnProcess("Suite.DISABLED_Case", {{"HOME", root}}, 50s);
//       ASSERT_TRUE(ran) << ran.error();
//   }
//   TEST(Suite, DISABLED_Case) {
//       if (!testsupport::runsInItsOwnProcess()) GTEST_SKIP() << "runs in a process of its own";
//       ...
//   }

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "testsupport/Result.h"

namespace testsupport {

// The child's standard output when the test ran and passed (`test` may be a
// filter naming several: then all of them); else what went wrong, with the
// child's log tail.
Result<std::string> runTestInItsOwnProcess(const std::string& test,
                                           std::map<std::string, std::optional<std::string>> env,
                                           std::chrono::milliseconds timeout);

// Whether this process is such a child.
bool runsInItsOwnProcess();

}  // namespace testsupport
