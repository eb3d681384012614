#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

using namespace std::chrono_literals;
using testsupport::ChildProcess;

namespace {

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// Gone, or a zombie waiting for init to reap it, within `limit`.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string number, comm, state;
        if (!(stat >> number >> comm >> state) || state == "Z") return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

ChildProcess::Options shell(const std::string& script) {
    ChildProcess::Options o;
    o.program = "sh";
    o.args = {"-c", script};
    return o;
}

TEST(ChildProcess, PassesArgumentsEnvironmentAndWorkDirAndCapturesOutput) {
    auto dir = testsupport::TempDir::create("cp");
    ASSERT_TRUE(dir) << dir.error();
    auto o = shell("echo \"$1|$CP_SET|${CP_REMOVED-unset}|$(pwd)\"; echo oops >&2; exit 0");
    o.args.push_back("argv0");
    o.args.push_back("two words");
    o.env["CP_SET"] = "value";
    o.env["CP_REMOVED"] = std::nullopt;
    ::setenv("CP_REMOVED", "inherited", 1);
    o.workDir = dir->path();
    auto done = ChildProcess::run(o, 10s);
    ::unsetenv("CP_REMOVED");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exitStatus, 0);
    EXPECT_EQ(done->process->stdoutText(), "two words|value|unset|" + dir->path().string() + "\n");
    EXPECT_EQ(done->process->stderrText(), "oops\n");
}

TEST(ChildProcess, ReportsExitCodesAndSignals) {
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -KILL $$", 128 + SIGKILL}, {"kill -TERM $$", 128 + SIGTERM}};
    for (const auto& c : cases) {
        auto done = ChildProcess::run(shell(c.script), 10s);
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(done->timedOut) << c.script;
        EXPECT_EQ(done->exitStatus, c.status) << c.script;
    }
}

TEST(ChildProcess, MissingProgramIsAClearError) {
    ChildProcess::Options o;
    o.program = "calvoria-no-such-program";
    auto child = ChildProcess::spawn(o);
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find("calvoria-no-such-program"), std::string::npos);
    EXPECT_NE(child.error().find("not installed"), std::string::npos);
}

TEST(ChildProcess, DestructorTakesTheWholeProcessGroupDown) {
    auto dir = testsupport::TempDir::create("cp");
    ASSERT_TRUE(dir) << dir.error();
    const auto pidFile = dir->file("grandchild.pid");
    pid_t grandchild = 0;
    pid_t leader = 0;
    {
        auto child = ChildProcess::spawn(shell("sleep 600 & echo $! > '" + pidFile.string() + "'; wait"));
        ASSERT_TRUE(child) << child.error();
        leader = (*child)->pid();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (testsupport::readTextFile(pidFile).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        grandchild = std::stoi(testsupport::readTextFile(pidFile));
        ASSERT_TRUE(processAlive(grandchild));
        EXPECT_TRUE((*child)->isRunning());
    }
    // The leader is reaped; the grandchild (not our child) may linger as a
    // zombie of init for a moment, but must have been killed.
    EXPECT_FALSE(processAlive(leader));
    EXPECT_TRUE(endsWithin(grandchild, 1s)) << "the grandchild was still running";
}

TEST(ChildProcess, StopKillsAChildThatIgnoresSigterm) {
    auto o = shell("trap '' TERM; echo ready; while :; do sleep 1; done");
    o.stopGrace = 200ms;
    auto child = ChildProcess::spawn(o);
    ASSERT_TRUE(child) << child.error();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((*child)->stdoutText().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE((*child)->waitForExit(50ms));
    EXPECT_EQ((*child)->stop(), 128 + SIGKILL);
    EXPECT_FALSE((*child)->isRunning());
}

// A test process that aborts runs no destructor: its peers, each in a group
// of its own, must not outlive it. The case runs this program again as the
// crashing test (CALVORIA_CRASH_PEER_FILE set), which starts a peer, writes
// the peer's number and aborts.
TEST(ChildProcess, APeerDoesNotOutliveATestThatAborts) {
    if (const char* file = std::getenv("CALVORIA_CRASH_PEER_FILE")) {
        auto peer = ChildProcess::spawn(shell("sleep 600"));
        if (!peer) std::_Exit(3);
        std::ofstream(file) << (*peer)->pid() << "\n";
        std::abort();
    }
    auto dir = testsupport::TempDir::create("crashpeer");
    ASSERT_TRUE(dir) << dir.error();
    const auto pidFile = dir->file("peer.pid");
    ChildProcess::Options crashing;
    crashing.program = std::filesystem::read_symlink("/proc/self/exe").string();
    crashing.args = {"--gtest_filter=ChildProcess.APeerDoesNotOutliveATestThatAborts"};
    crashing.env["CALVORIA_CRASH_PEER_FILE"] = pidFile.string();
    crashing.workDir = dir->path();
    auto done = ChildProcess::run(crashing, 30s);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->exitStatus, 128 + SIGABRT) << done->process->logTail();
    const std::string written = testsupport::readTextFile(pidFile);
    ASSERT_FALSE(written.empty()) << done->process->logTail();
    const pid_t peer = std::stoi(written);
    const bool ended = endsWithin(peer, 5s);
    if (!ended) ::killpg(peer, SIGKILL);  // left behind: taken down here, and the case fails
    EXPECT_TRUE(ended) << "the peer of the aborted test was still running";
}

TEST(ChildProcess, RunStopsAProgramThatOutlivesItsTimeout) {
    auto done = ChildProcess::run(shell("sleep 600"), 100ms);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->timedOut);
    EXPECT_EQ(done->exitStatus, 128 + SIGTERM);
}

}  // namespace
