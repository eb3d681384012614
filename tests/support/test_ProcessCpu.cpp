#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testsupport/ProcessCpu.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned long long kBurnNs = 40'000'000;

// Keeps the calling thread on a CPU for `ns` of its own CPU time.
void burn(unsigned long long ns) {
    timespec start{}, now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    volatile unsigned long long spin = 0;
    do {
        for (int i = 0; i < 10000; ++i) spin = spin + 1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while (static_cast<unsigned long long>(now.tv_sec - start.tv_sec) * 1'000'000'000ULL + now.tv_nsec -
                 start.tv_nsec <
             ns);
}

// A thread that works and waits, then ends before the second reading: the
// window holds its whole account, which a sum over the threads still
// listed at the end would lose.
TEST(ProcessCpu, CountsTheWorkAndWaitsOfAThreadThatEndedWithinTheWindow) {
    const auto cpuBefore = testsupport::processCpuNs();
    ASSERT_TRUE(cpuBefore);
    const unsigned long long switchesBefore = testsupport::ownContextSwitches();
    std::thread([] {
        burn(kBurnNs);
        for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(1ms);
    }).join();
    const auto cpuAfter = testsupport::processCpuNs();
    ASSERT_TRUE(cpuAfter);
    EXPECT_GE(*cpuAfter - *cpuBefore, kBurnNs);
    EXPECT_GE(testsupport::ownContextSwitches() - switchesBefore, 20u);
}

// Another process, as the idle benchmark measures the program: a thread of
// it that worked and ended still counts, and a process that is gone reads
// as nothing.
TEST(ProcessCpu, ReadsAnotherProcessWithTheThreadsThatEnded) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::thread([] { burn(kBurnNs); }).join();
        const char done = 'd';
        [[maybe_unused]] auto written = ::write(ready[1], &done, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    const auto cpu = testsupport::processCpuNs(child);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(cpu);
    EXPECT_GE(*cpu, kBurnNs);
    EXPECT_FALSE(testsupport::processCpuNs(child));
}

}  // namespace
