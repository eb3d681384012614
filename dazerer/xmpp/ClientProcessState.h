#pragma once
// The XMPP client's process-wide state: one working client per process.
// Lock order: threadLock before connectStateLock and before the request
// tracker's lock; waitThread is never held while gloox is called.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace duzi {

struct ClientProcessState {
    std::atomic<int> connectState{1};  // ChatMain::DONT_CONNECT
    std::mutex connectStateLock;
    std::condition_variable connectStateCondition;
    std::mutex threadLock;
    std::mutex waitThread;
    std::condition_variable waitThreadRun;
    std::thread clientThread;
    std::atomic<bool> clientThreadRunning{false};
    std::atomic<bool> disconnectRequestInProgress{false};
    std::atomic<int> receiveTimeoutMs{1000};
    std::atomic<int> sendBeatEverySeconds{60};
    std::atomic<int> missedHeartBeats{3};
    // Written on every change of connectState from outside the receive
    // thread; its receive wait reads it (an eventfd, -1 when none could be
    // made: the wait then ends every receive time-out).
    int receiverWake = -1;
};

// Lives until the process ends.
ClientProcessState& processState();

// Ends the receive thread's wait for data: the state changed.
void wakeReceiver();

// Sets the state under connectStateLock and wakes the receive thread;
// returns the previous one.
int setConnectState(int state);
// The receive thread's own moves: a stop (DONT_CONNECT) is final and is
// never replaced. Returns the previous state.
int setConnectStateUnlessStopped(int state);

} // namespace duzi

namespace duzi {
// Moves from expected to desired only; true when it did.
bool compareAndSetConnectState(int expected, int desired);
} // namespace duzi
