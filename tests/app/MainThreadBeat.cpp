/*
 * Measures how long the main thread leaves its event loop waiting and reports it through two files
 * in a flag folder. A timer started with the Qt application reads the phase name from one file on
 * each beat and writes the longest delay in that phase to the other. Without the environment
 * variable no timer is started.
 */
#include "MainThreadBeat.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "FlagFile.h"

namespace apptest {

void beginBeatPhase(const std::filesystem::path& flags, const std::string& phase) {
    writeFlagFile(flags / "phase", phase);
}

// For phase "open" the text "open 35" gives 35; the space after the name keeps "opening 35" from
// matching. -1 means no report for that phase.
long long longestStallOf(const std::filesystem::path& flags, const std::string& phase) {
    const std::string text = readFlagFile(flags / "stall");
    if (text.size() <= phase.size() || text.compare(0, phase.size() + 1, phase + " ") != 0) return -1;
    return std::atoll(text.c_str() + phase.size() + 1);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBeat = std::chrono::milliseconds(20);

struct Beat {
    std::filesystem::path flags;
    std::string phase;
    Clock::time_point last = Clock::now();
    long long longest = -1;

    void onBeat() {
        const auto now = Clock::now();
        // A beat 130 ms after the last one is 110 ms late.
        const long long late =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - last - kBeat).count();
        last = now;
        const std::string current = readFlagFile(flags / "phase");
        if (current != phase) {
            // A new phase starts with this beat; the wait before it belongs to the last one.
            phase = current;
            longest = 0;
            if (!phase.empty()) writeFlagFile(flags / "stall", phase + " 0");
            return;
        }
        if (phase.empty() || late <= longest) return;
        longest = late;
        writeFlagFile(flags / "stall", phase + " " + std::to_string(longest));
    }
};

void startMainThreadBeat() {
    const char* flags = std::getenv(kMainThreadBeatVariable);
    if (!flags) return;
    auto beat = std::make_shared<Beat>();
    beat->flags = flags;
    auto* timer = new QTimer(qApp);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, qApp, [beat] { beat->onBeat(); });
    timer->start(kBeat);
}

Q_COREAPP_STARTUP_FUNCTION(startMainThreadBeat)

}  // namespace
}  // namespace apptest
