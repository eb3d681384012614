// The start sequence after the walkthrough: the loads and starts of every
// service, one after the other, under each caller's time-out. One run at a
// time: a caller during a run joins it.

#include <charconv>
#include <mutex>

#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "app/Service/QVServiceManager/ServiceChatStartup.h"
#include "app/Service/QVServiceManager/ServiceContacts.h"
#include "app/Service/QVServiceManager/ServiceTimelines.h"
#include "app/Service/VelistoMessageHandler/ProcessChatService.h"
#include "app/WalkThrough/WalkThroughManager.h"
#include "WalkThroughSupport.h"
#include "platform/OnceCallable.h"

namespace app {

namespace {

using StartStep = WalkThroughEnvironment::StartSteps::Step;
using StartWaiter = std::shared_ptr<platform::OnceCallable<>>;

// The mutex guards both fields together: a caller is added to `waiting` in the same locked step
// that reads `running`, so it either belongs to the current run or starts a new one, and is not
// left behind in a list that has already been emptied.
struct StartSequenceRun {
    std::mutex mutex;
    bool running = false;
    std::vector<StartWaiter> waiting;
};

// The one state for the whole process, created on first use; C++ makes that first initialisation
// thread-safe, which matters as callers come from any thread.
StartSequenceRun& startSequenceRun() {
    static StartSequenceRun run;
    return run;
}

constexpr qvlogging::LogSource kStartSource{"loadAndStartEverything(timeout:completion:)", "WalkThroughManager", 0};

// A floating-point number as the platform writes it: the shortest form that
// reads back, with ".0" for whole numbers (45 is "45.0").
std::string startTimeoutText(double value) {
    // The shortest form of a double fits well within 64 characters; the fallback covers a failed
    // conversion.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return std::to_string(value);
    std::string text(buffer, end);
    // A point or an exponent already marks a floating-point number, and the "n" catches "inf" and
    // "nan". So 45 becomes "45.0", while 0.5 and 1e+30 stay as they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

struct StartStepEntry {
    const char* line;
    StartStep step;
};

// The order of this list is the order of the run. The default steps hold the service by shared
// pointer, so it stays alive until the list is released. Those that receive a result ignore it, so
// a load that reports failure still counts as done and does not stop the steps after it.
std::vector<StartStepEntry> startSequenceSteps() {
    const auto& custom = WalkThroughManager::environment().startSteps;
    auto manager = walkthrough::service();
    // A step given by the environment replaces the default one; the log line stays the same.
    auto pick = [](const StartStep& given, StartStep fallback) { return given ? given : std::move(fallback); };
    return {
        {"Load Shortdialings", pick(custom.kurzwahl,
                                    [manager](std::function<void()> done) {
                                        manager->kurzwahlManager().loadKurzwahlListe(true, [done](auto&&) { done(); });
                                    })},
        {"load voicemail", pick(custom.voicemail,
                                [manager](std::function<void()> done) {
                                    manager->loadVoicemailList(true, [done](auto&&) { done(); });
                                })},
        {"Loading CallList", pick(custom.callList,
                                  [manager](std::function<void()> done) {
                                      manager->loadCallItems(true, false, [done](auto&&) { done(); });
                                  })},
        {"Loading Favoriten", pick(custom.favoriten,
                                   [manager](std::function<void()> done) {
                                       manager->contacts().loadFavoriten(true, [done](auto&&) { done(); });
                                   })},
        {"Load Participants", pick(custom.participants,
                                   [manager](std::function<void()> done) {
                                       manager->loadParticipants(true, [done](auto&&) { done(); });
                                   })},
        {"Register Push Tokey", pick(custom.pushToken,
                                     [manager](std::function<void()> done) {
                                         manager->dndPushPanager().registerCurrentAppPushTokenConsideringDNDAndEnabledChat(
                                             2.0, [done](auto&&) { done(); });
                                     })},
        {"Sync Settings", pick(custom.settings,
                               [manager](std::function<void()> done) { manager->settingsManager()->syncSettings(done); })},
        {"Initialize Cache an Startup IM", pick(custom.startIM,
                                                [manager](std::function<void()> done) {
                                                    manager->chatStartup().initializeCacheAndStartupIM(std::move(done));
                                                })},
        {"Generate Timelines", pick(custom.timelines,
                                    [manager](std::function<void()> done) {
                                        manager->timelines().loadCallsAndVoicemailsAndGenerateTimelines(7, done);
                                    })},
    };
}

// Runs step `index` and, when it calls back (any thread, once), the next.
void runStartStep(std::shared_ptr<std::vector<StartStepEntry>> steps, std::size_t index) {
    // Past the last step the run ends: with nine steps the indexes are 0 to 8, and the call with 9
    // arrives here.
    if (index >= steps->size()) {
        // The own chat devices are rescanned, not awaited.
        const auto& rescan = WalkThroughManager::environment().startSteps.rescanUserDevices;
        walkthrough::inBackground(rescan ? rescan : std::function<void()>(rescanOwnChatDevices));
        // The waiting callers are taken out and `running` is cleared under one lock, so a later
        // caller starts a fresh run. The completions are called only after the lock is released:
        // one that calls loadAndStartEverything again would otherwise lock the same mutex twice.
        std::vector<StartWaiter> waiting;
        {
            auto& run = startSequenceRun();
            std::lock_guard lock(run.mutex);
            waiting.swap(run.waiting);
            run.running = false;
        }
        for (auto& waiter : waiting) waiter->call();
        return;
    }
    walkthrough::log().info((*steps)[index].line, kStartSource);
    // A step that calls back twice must not start the rest of the sequence twice, hence the
    // once-only wrapper. Each step has to call back, since nothing else starts the next one; until
    // it does, `running` stays set and callers are released by their own time-outs.
    auto next = std::make_shared<platform::OnceCallable<>>([steps, index] { runStartStep(steps, index + 1); });
    (*steps)[index].step([next] { next->call(); });
}

}  // namespace

void WalkThroughManager::loadAndStartEverything(double timeout, std::function<void()> completion) {
    walkthrough::log().info("Prepare App after Walkthrough", kStartSource);
    walkthrough::log().info("Loading Voicemail List with timeout: " + startTimeoutText(timeout), kStartSource);
    // Shared by the timer and the waiting list, and the first to call it wins. With a time-out of
    // 45 and a run of 60 seconds, the caller is released at 45, the run goes on, and the call at
    // its end does nothing.
    auto once = std::make_shared<platform::OnceCallable<>>(std::move(completion));
    // Zero, negative values and NaN all fail the comparison and give no delay, so that caller does
    // not wait for the run.
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeout > 0 ? timeout : 0));
    // The timer is set from the main queue, so the time counts from when that queue gets to this
    // block; a busy main thread moves the time-out back.
    platform::MainQueue::async([once, delay] { platform::MainQueue::asyncAfter(delay, [once] { once->call(); }); });
    bool start = false;
    {
        auto& run = startSequenceRun();
        std::lock_guard lock(run.mutex);
        // The caller is added before it is known whether it starts or joins the run, so both kinds
        // are released in the same way.
        run.waiting.push_back(once);
        start = !run.running;
        run.running = true;
    }
    if (!start) {
        walkthrough::log().info("Start sequence already running: joined", kStartSource);
        return;
    }
    // Only the caller that found no run gets here. The step list is built anew for each run, on
    // the background queue, so it takes up the environment's steps as they are then.
    walkthrough::inBackground([] { runStartStep(std::make_shared<std::vector<StartStepEntry>>(startSequenceSteps()), 0); });
}

}  // namespace app
