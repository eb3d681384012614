#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// A test process that crashes or is killed from outside runs no destructor:
// its peers, each in a group of its own, and what it forked (the program
// tests run the program in a fork) must not outlive it. Each case runs this
// program again as the ending test (CALVORIA_ENDING_PEER_FILE set), which
// starts a peer, forks a child that waits, and writes both numbers; then it
// aborts, or waits for the signal this side sends (SIGKILL from CTest's
// time-out or the OOM killer, SIGTERM, SIGINT from Ctrl+C: none of them
// reaches the peers' groups).
TEST(ChildProcess, APeerDoesNotOutliveATestThatCrashesOrIsKilled) {
    if (const char* file = std::getenv("CALVORIA_ENDING_PEER_FILE")) {
        auto peer = ChildProcess::spawn(shell("sleep 600"));
        if (!peer) std::_Exit(3);
        const pid_t forked = ::fork();
        if (forked == 0) {
            // Out of the test's group: this case's launcher kills that group
            // when it reaps the test, which CTest does not.
            ::setpgid(0, 0);
            std::this_thread::sleep_for(600s);
            std::_Exit(0);
        }
        std::ofstream(file) << (*peer)->pid() << " " << forked << "\n";
        if (std::getenv("CALVORIA_ENDING_ABORTS")) std::abort();
        std::this_thread::sleep_for(60s);
        std::_Exit(4);
    }
    struct Ending {
        const char* name;
        int signal;
        bool fromOutside;
    };
    for (const Ending ending : {Ending{"abort", SIGABRT, false}, Ending{"SIGKILL", SIGKILL, true},
                                Ending{"SIGTERM", SIGTERM, true}, Ending{"SIGINT", SIGINT, true}}) {
        SCOPED_TRACE(ending.name);
        auto dir = testsupport::TempDir::create("endingpeer");
        ASSERT_TRUE(dir) << dir.error();
        const auto pidFile = dir->file("peer.pid");
        ChildProcess::Options endingTest;
        endingTest.program = std::filesystem::read_symlink("/proc/self/exe").string();
        endingTest.args = {"--gtest_filter=ChildProcess.APeerDoesNotOutliveATestThatCrashesOrIsKilled"};
        endingTest.env["CALVORIA_ENDING_PEER_FILE"] = pidFile.string();
        if (!ending.fromOutside) endingTest.env["CALVORIA_ENDING_ABORTS"] = "1";
        endingTest.workDir = dir->path();
        auto test = ChildProcess::spawn(endingTest);
        ASSERT_TRUE(test) << test.error();
        std::string written;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (written.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            written = testsupport::readTextFile(pidFile);
        }
        ASSERT_NE(written.find('\n'), std::string::npos) << (*test)->logTail();
        std::istringstream numbers(written);
        pid_t peer = 0, forked = 0;
        numbers >> peer >> forked;
        ASSERT_GT(peer, 0) << written;
        ASSERT_GT(forked, 0) << written;
        if (ending.fromOutside) ::kill((*test)->pid(), ending.signal);
        const auto status = (*test)->waitForExit(30s);
        EXPECT_EQ(status, 128 + ending.signal) << (*test)->logTail();
        const bool ended = endsWithin(peer, 5s);
        if (!ended) ::killpg(peer, SIGKILL);  // left behind: taken down here, and the case fails
        EXPECT_TRUE(ended) << "the peer of the test ended by " << ending.name << " was still running";
        const bool forkEnded = endsWithin(forked, 5s);
        if (!forkEnded) ::kill(forked, SIGKILL);
        EXPECT_TRUE(forkEnded) << "the child forked by the test ended by " << ending.name << " was still running";
    }
}

TEST(ChildProcess, RunStopsAProgramThatOutlivesItsTimeout) {
    auto done = ChildProcess::run(shell("sleep 600"), 100ms);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(done->timedOut);
    EXPECT_EQ(done->exitStatus, 128 + SIGTERM);
}

}  // namespace
