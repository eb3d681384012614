#pragma once
// Ends the peers of a test process that ends without running its destructors:
// a crash, SIGKILL (CTest's time-out, the OOM killer), or SIGTERM and SIGINT
// from outside (Ctrl+C reaches the test's group, never the peers' groups).
//
// On the first peer, a guard process is forked off (detached, in a group of
// its own) that holds one end of a socket pair; the test process holds the
// other. The guard is told each peer group as it starts and ends; when the
// socket closes, which the kernel does however the test process ends, the
// guard kills the groups it still knows of and exits. A test that ends as it
// should has stopped its peers by then, and the guard kills nothing.
//
// A child the test forks without exec (a program run in a fork) gets no copy
// of the socket, and when forked on the main thread it is ended (SIGKILL)
// once the test process is gone, as its peers are.

namespace testsupport {

class PeerGuard {
public:
    // From any thread, one call at a time (the watchdog calls them under its lock).
    static void note(int group);
    static void forget(int group);
};

}  // namespace testsupport
