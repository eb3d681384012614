#pragma once
// A child program started for a test, owned like any other resource.
//
// The child runs in a process group of its own, so everything it starts
// goes with it: stopping (and the destructor) sends SIGTERM to the group,
// waits a grace time for the child to end, then sends SIGKILL to whatever is
// left and reaps the child. Its stdout and stderr go to files
// ("<name>.stdout.log", "<name>.stderr.log") in the log folder, a TempDir of
// its own unless the caller names one.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class ChildProcess {
public:
    struct Options {
        // A path, or a name looked up in PATH and then /usr/sbin and /sbin.
        std::string program;
        std::vector<std::string> args;
        // Set (or, with an empty optional, remove) these variables on top of
        // this process's environment.
        std::map<std::string, std::optional<std::string>> env;
        // Working folder of the child; empty keeps the current one.
        std::filesystem::path workDir;
        // Where the output files go; empty: a TempDir of the child's own.
        std::filesystem::path logDir;
        // Prefix of the output files and name used in messages; empty: the
        // program's file name.
        std::string name;
        // How long stop() waits after SIGTERM before SIGKILL.
        std::chrono::milliseconds stopGrace{3000};
    };

    static Result<std::unique_ptr<ChildProcess>> spawn(Options options);

    // Runs to the end (killed after `timeout`) and gives the exit status.
    // The output files stay readable through the returned object.
    struct Finished;
    static Result<Finished> run(Options options, std::chrono::milliseconds timeout);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return pid_; }
    const std::string& name() const { return name_; }
    bool isRunning();

    // Waits for the child to end by itself; its exit status (see
    // exitStatus()) or nothing when `timeout` passed first.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM to the group, SIGKILL after the grace time; returns the status.
    int stop();
    // The exit code when the child exited, 128 + signal number when a signal
    // ended it; nothing while it runs.
    std::optional<int> exitStatus() const { return status_; }

    const std::filesystem::path& stdoutFile() const { return stdoutFile_; }
    const std::filesystem::path& stderrFile() const { return stderrFile_; }
    std::string stdoutText() const;
    std::string stderrText() const;
    // The last lines of stdout and stderr, labelled, for failure messages.
    std::string logTail(std::size_t lines = 30) const;

private:
    ChildProcess() = default;
    bool waitForLeaderExit(std::chrono::milliseconds timeout);
    void reap();

    int pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    std::string name_;
    std::chrono::milliseconds stopGrace_{3000};
    std::optional<TempDir> ownLogDir_;
    std::filesystem::path stdoutFile_;
    std::filesystem::path stderrFile_;
};

struct ChildProcess::Finished {
    int exitStatus = -1;
    bool timedOut = false;
    std::unique_ptr<ChildProcess> process;
};

// Resolves a program name the way ChildProcess does; nothing when absent.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace testsupport
