// The phone states reported on the SIP thread while screens start and stop
// watching numbers on another: a watcher that subscribes in the middle of
// the reports still ends on the last state, and a number nobody watches any
// more gives its publisher up.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Models/Anruf/SIPPhoneStateManager.h"

namespace {

using app::SIPPhoneState;
using B = sip::SIPSubscriptionManagerBuddyState;

TEST(SIPPhoneStateManagerThreads, WatchersStartingAndStoppingDuringReportsEndOnTheLastState) {
    auto manager = app::SIPPhoneStateManager::create({});
    constexpr int kReports = 3000;
    const std::vector<std::string> numbers{"201", "202", "203"};

    std::mutex seenMutex;
    SIPPhoneState lastSeen = SIPPhoneState::alien;
    auto longWatcher = manager->publisher("201").sink([&](SIPPhoneState s) {
        std::lock_guard lock(seenMutex);
        lastSeen = s;
    });

    std::atomic<bool> reporting{true};
    std::thread sip([&] {
        for (int i = 0; i < kReports; ++i)
            for (const auto& number : numbers) manager->didChange(i % 2 ? B::available : B::unavailable, number);
        for (const auto& number : numbers) manager->didChange(B::ringing, number);
        reporting = false;
    });
    std::vector<platform::Cancellable> held;
    std::vector<std::shared_ptr<std::atomic<SIPPhoneState>>> heldSeen;
    int rounds = 0;
    while (reporting || rounds < 10) {
        const auto& number = numbers[std::size_t(rounds) % numbers.size()];
        auto seen = std::make_shared<std::atomic<SIPPhoneState>>(SIPPhoneState::alien);
        auto token = manager->publisher(number).sink([seen](SIPPhoneState s) { seen->store(s); });
        // Every tenth watcher stays; the others stop at once.
        if (rounds % 10 == 0) {
            held.push_back(std::move(token));
            heldSeen.push_back(seen);
        } else {
            token.cancel();
        }
        ++rounds;
    }
    sip.join();

    for (const auto& seen : heldSeen) EXPECT_EQ(seen->load(), SIPPhoneState::ringing);
    {
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(lastSeen, SIPPhoneState::ringing);
    }
    for (const auto& number : numbers) EXPECT_EQ(manager->value(number), SIPPhoneState::ringing);

    longWatcher.cancel();
    for (auto& token : held) token.cancel();
    for (const auto& number : numbers) manager->didChange(B::available, number);
    EXPECT_EQ(manager->watchedNumberCount(), 0u);
}

}  // namespace
