#pragma once
// Makes a hung integration test fail on its own, before CTest's TIMEOUT kills
// it, with the logs of the peers it started.
//
// calvoria_add_test passes the test's TIMEOUT in CALVORIA_TEST_TIMEOUT
// (seconds). Every ChildProcess is tracked from spawn to its end; when the
// test process is still running shortly before that budget is spent, the
// watchdog writes the log tail of every peer still running to stderr, kills
// their process groups (CTest's kill would leave them behind, since each runs
// in a group of its own) and ends the test with exit status 1. Without the
// variable nothing is watched.
//
// Test hook: CALVORIA_TEST_HANG_PEER=<name> freezes (SIGSTOP) the peer of that
// name the moment its launcher finds it ready, to prove that a test stuck on
// a silent peer fails within its budget and shows why.
//
// A test process that crashes or is killed runs no destructor: every tracked
// group is also told to a guard process (src/PeerGuard.h) that kills the
// groups still running once the test process is gone.

#include <string>

namespace testsupport {

class ChildProcess;

class TestWatchdog {
public:
    static void track(const ChildProcess& child);
    static void untrack(const ChildProcess& child);
    // Called by the launchers once a peer answers; applies the hang hook.
    static void peerReady(const ChildProcess& child);
};

}  // namespace testsupport
