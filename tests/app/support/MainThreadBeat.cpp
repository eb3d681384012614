#include "MainThreadBeat.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "FlagFile.h"

namespace apptest {

void beginBeatPhase(const std::filesystem::path& flags, const std::string& phase) {
    writeFlagFile(flags / "phase", phase);
}

long long longestStallOf(const std::filesystem::path& flags, const std::string& phase) {
    const std::string text = readFlagFile(flags / "stall");
    if (text.size() <= phase.size() || text.compare(0, phase.size() + 1, phase + " ") != 0) return -1;
    return std::atoll(text.c_str() + phase.size() + 1);
}

std::string longestStallWhere(const std::filesystem::path& flags) { return readFlagFile(flags / "stall-where"); }

std::string stallStacksOf(const std::filesystem::path& flags, const std::string& phase) {
    const std::string text = readFlagFile(flags / "stall-stacks");
    const std::string mark = "== phase " + phase + "\n";
    const auto begin = text.rfind(mark);
    if (begin == std::string::npos) return {};
    const auto from = begin + mark.size();
    const auto end = text.find("== phase ", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long kBeatMs = 20;

// The main thread does nothing on its beat but note the time: every file the
// test reads is read and written by a watcher thread. A file written on the
// main thread can wait on a busy disk for hundreds of ms, and the beat would
// then measure its own write as the program's stall.
//
// While the main thread is late on its beat, the watcher also asks it for its
// stack every few ms and appends what it was doing to "stall-stacks": a stall
// that is a wait (a lock, a blocking call) shows where it waits, which no
// profile of CPU time does.
//
// And the watcher keeps the times its own short sleeps came back late. When
// the machine does not run the process at all for a while (a busy or paused
// host), the watcher is held over the same time as the main thread, and that
// share of a late beat is the machine's, not a stall of the program's main
// thread. A late beat is judged a little later, once the watcher has woken
// from that same wait and noted it. In the same way, the time the main thread
// was ready to run but waited for a processor (the kernel's run delay of the
// thread) is the machine's: what is measured is the main thread's own stall,
// a wait on a lock, a file, the network or a long piece of work.
constexpr long long kWatcherSleepMs = 15;
constexpr long long kJudgedAfterMs = 60;
constexpr long long kSampleAfterMs = 60;
constexpr int kSamplesPerStall = 12;
constexpr std::size_t kGapsKept = 64;
constexpr std::size_t kRunDelaysKept = 200;

long long steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct Span {
    long long from = 0;
    long long to = 0;
};

// The kernel's run delay of a thread so far, in ms (-1 when unknown).
long long runDelayMsOf(const std::string& schedstat) {
    std::ifstream in(schedstat);
    unsigned long long onCpu = 0, waited = 0;
    if (!(in >> onCpu >> waited)) return -1;
    return static_cast<long long>(waited / 1000000ULL);
}

struct RunDelay {
    long long at = 0;
    long long delay = 0;
};

struct LateBeat {
    Span span;
    std::string step;
};

int stackFile = -1;

void writeStackOfThisThread(int) {
    void* frames[48];
    const int count = backtrace(frames, 48);
    backtrace_symbols_fd(frames, count, stackFile);
    [[maybe_unused]] auto written = write(stackFile, "--\n", 3);
}

void appendToStacks(const std::string& text) {
    if (stackFile < 0) return;
    [[maybe_unused]] auto written = write(stackFile, text.data(), text.size());
}

class Beat {
public:
    explicit Beat(std::filesystem::path flags) : flags_(std::move(flags)) {}

    // On the main thread, every beat.
    void onBeat() {
        const long long now = steadyMs();
        const long long from = lastBeat_.exchange(now);
        if (now - from - kBeatMs <= 0) return;
        std::lock_guard lock(lock_);
        lateBeats_.push_back({{from, now}, step_});
    }

    // On the main thread.
    void noteStep(std::string step) {
        std::lock_guard lock(lock_);
        step_ = std::move(step);
    }

    void startWatcher() {
        stackFile = ::open((flags_ / "stall-stacks").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (stackFile >= 0) {
            void* warm[1];
            backtrace(warm, 1);  // loads the unwinder now, not inside the signal
            struct sigaction action {};
            action.sa_handler = writeStackOfThisThread;
            action.sa_flags = SA_RESTART;
            sigaction(SIGRTMIN + 5, &action, nullptr);
        }
        lastBeat_ = steadyMs();
        mainSchedstat_ = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
        std::thread([this, main = pthread_self()] { watch(main); }).detach();
    }

private:
    void watch(pthread_t main) {
        long long sampledBeat = 0;
        int samples = 0;
        for (;;) {
            const long long before = steadyMs();
            std::this_thread::sleep_for(std::chrono::milliseconds(kWatcherSleepMs));
            const long long after = steadyMs();
            if (after - before > kWatcherSleepMs + 10) {
                gaps_.push_back({before, after});
                if (gaps_.size() > kGapsKept) gaps_.pop_front();
            }
            const long long beat = lastBeat_.load();
            if (stackFile >= 0 && after - beat >= kSampleAfterMs) {
                if (beat != sampledBeat) {
                    sampledBeat = beat;
                    samples = 0;
                }
                if (samples++ < kSamplesPerStall) {
                    appendToStacks("stall " + std::to_string(after - beat) + " ms\n");
                    pthread_kill(main, SIGRTMIN + 5);
                }
            }
            if (const long long delay = runDelayMsOf(mainSchedstat_); delay >= 0) {
                runDelays_.push_back({after, delay});
                if (runDelays_.size() > kRunDelaysKept) runDelays_.pop_front();
            }
            followPhase(after);
            judgeLateBeats(after);
        }
    }

    void followPhase(long long now) {
        const std::string current = readFlagFile(flags_ / "phase");
        if (current == phase_) return;
        phase_ = current;
        phaseBegan_ = now;
        longest_ = 0;
        appendToStacks("== phase " + phase_ + "\n");
        if (!phase_.empty()) writeFlagFile(flags_ / "stall", phase_ + " 0");
    }

    // How long within `span` the watcher was held beyond its own sleep.
    long long processHeldWithin(const Span& span) const {
        long long held = 0;
        for (const auto& gap : gaps_) {
            const long long overlap = std::min(span.to, gap.to) - std::max(span.from, gap.from);
            held += std::max(0LL, overlap - kWatcherSleepMs);
        }
        return held;
    }

    // How long the main thread waited for a processor over `span`, from the
    // watcher's readings just before and just after it.
    long long mainRunDelayWithin(const Span& span) const {
        const RunDelay* before = nullptr;
        const RunDelay* after = nullptr;
        for (const auto& reading : runDelays_) {
            if (reading.at <= span.from) before = &reading;
            if (reading.at >= span.to && !after) after = &reading;
        }
        return before && after ? after->delay - before->delay : 0;
    }

    void judgeLateBeats(long long now) {
        std::deque<LateBeat> ready;
        {
            std::lock_guard lock(lock_);
            while (!lateBeats_.empty() && lateBeats_.front().span.to <= now - kJudgedAfterMs) {
                ready.push_back(std::move(lateBeats_.front()));
                lateBeats_.pop_front();
            }
        }
        for (const auto& late : ready) {
            // The wait before a phase began belongs to the one before.
            if (phase_.empty() || late.span.from < phaseBegan_) continue;
            const long long lateBy = late.span.to - late.span.from - kBeatMs;
            const long long held = std::max(processHeldWithin(late.span), mainRunDelayWithin(late.span));
            const long long own = std::max(0LL, lateBy - held);
            if (own <= longest_) continue;
            longest_ = own;
            writeFlagFile(flags_ / "stall-where",
                          "during " + late.step + ", " + std::to_string(late.span.to - phaseBegan_) +
                              " ms into the phase (late by " + std::to_string(lateBy) +
                              " ms, of which the machine held it " + std::to_string(held) + " ms)");
            writeFlagFile(flags_ / "stall", phase_ + " " + std::to_string(longest_));
        }
    }

    const std::filesystem::path flags_;
    std::atomic<long long> lastBeat_{0};
    std::mutex lock_;
    std::deque<LateBeat> lateBeats_;  // guarded by lock_
    std::string step_;                // guarded by lock_
    // The watcher's alone.
    std::deque<Span> gaps_;
    std::string mainSchedstat_;
    std::deque<RunDelay> runDelays_;
    std::string phase_;
    long long phaseBegan_ = 0;
    long long longest_ = -1;
};

// The program's one beat, alive until the process ends (its watcher thread
// never stops).
Beat* runningBeat = nullptr;

void startMainThreadBeat() {
    const char* flags = std::getenv(kMainThreadBeatVariable);
    if (!flags) return;
    runningBeat = new Beat(flags);
    runningBeat->startWatcher();
    auto* timer = new QTimer(qApp);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, qApp, [] { runningBeat->onBeat(); });
    timer->start(std::chrono::milliseconds(kBeatMs));
}

Q_COREAPP_STARTUP_FUNCTION(startMainThreadBeat)

}  // namespace

long long threadRunDelayMs(long long tid) {
    return runDelayMsOf("/proc/self/task/" + std::to_string(tid) + "/schedstat");
}

void noteBeatStep(std::string step) {
    if (runningBeat) runningBeat->noteStep(std::move(step));
}
}  // namespace apptest
