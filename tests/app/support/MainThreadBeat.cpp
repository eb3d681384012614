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

long long longestStallOf(const std::filesystem::path& flags, const std::string& phase) {
    const std::string text = readFlagFile(flags / "stall");
    if (text.size() <= phase.size() || text.compare(0, phase.size() + 1, phase + " ") != 0) return -1;
    return std::atoll(text.c_str() + phase.size() + 1);
}

std::string longestStallWhere(const std::filesystem::path& flags) { return readFlagFile(flags / "stall-where"); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBeat = std::chrono::milliseconds(20);

struct Beat {
    std::filesystem::path flags;
    std::string phase;
    std::string step;
    Clock::time_point last = Clock::now();
    Clock::time_point phaseBegan = last;
    long long longest = -1;

    void onBeat() {
        const auto now = Clock::now();
        const long long late =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - last - kBeat).count();
        last = now;
        const std::string current = readFlagFile(flags / "phase");
        if (current != phase) {
            // A new phase starts with this beat; the wait before it belongs to the last one.
            phase = current;
            phaseBegan = now;
            longest = 0;
            if (!phase.empty()) writeFlagFile(flags / "stall", phase + " 0");
            return;
        }
        if (phase.empty() || late <= longest) return;
        longest = late;
        const auto into = std::chrono::duration_cast<std::chrono::milliseconds>(now - phaseBegan).count();
        writeFlagFile(flags / "stall-where", "during " + step + ", " + std::to_string(into) + " ms into the phase");
        writeFlagFile(flags / "stall", phase + " " + std::to_string(longest));
    }
};

// The program's one beat; only the main thread touches it.
std::shared_ptr<Beat>& runningBeat() {
    static std::shared_ptr<Beat> beat;
    return beat;
}

void startMainThreadBeat() {
    const char* flags = std::getenv(kMainThreadBeatVariable);
    if (!flags) return;
    auto beat = std::make_shared<Beat>();
    beat->flags = flags;
    runningBeat() = beat;
    auto* timer = new QTimer(qApp);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, qApp, [beat] { beat->onBeat(); });
    timer->start(kBeat);
}

Q_COREAPP_STARTUP_FUNCTION(startMainThreadBeat)

}  // namespace

void noteBeatStep(std::string step) {
    if (const auto& beat = runningBeat()) beat->step = std::move(step);
}
}  // namespace apptest
