#pragma once
// The two tones the SIP layer plays itself: call-waiting beeps while a
// second call rings beside a connected one (bursts of tone 13 of the tone
// table, 0.6 s long, 1 s after the first burst, 5 s after later ones, while
// the waiting call's status stays 180), and a busy tone (tone 12 for 3.84 s)
// for an outgoing call refused before it connected. Tones start and stop on
// the SIP worker; the waits run on the global queue. No state is kept.

#include <functional>
#include <memory>
#include <vector>

namespace sip {

class Call;

class SIPToneManager {
public:
    static constexpr int kBusyTone = 12;
    static constexpr int kCallWaitingTone = 13;
    static constexpr double kBurstSeconds = 0.6;
    static constexpr double kFirstPauseSeconds = 1.0;
    static constexpr double kPauseSeconds = 5.0;
    static constexpr double kBusySeconds = 3.84;
    static constexpr int kRingingStatus = 180;

    struct Environment {
        // Start and stop a tone of the tone table (SIP worker).
        std::function<void(int)> playTone;
        std::function<void(int)> stopTone;
        // Runs work on the SIP worker.
        std::function<void(std::function<void()>)> onWorker;
        // Runs work on the global queue after a number of seconds (0: at once).
        std::function<void(double, std::function<void()>)> after;
    };

    // The process's manager on the shared user agent's engine.
    static std::shared_ptr<SIPToneManager> shared();
    explicit SIPToneManager(Environment environment);

    // With the engine's calls after a new incoming call: the beeps start
    // when a call rings while another is connected.
    void updateTone(const std::vector<std::shared_ptr<Call>>& calls);
    // One burst, then the next while the call still rings.
    void playTone(bool first, std::shared_ptr<Call> call);
    // Nothing when the busy tone is turned off in the settings.
    void playBusyTone();

private:
    static void burst(Environment environment, bool first, std::shared_ptr<Call> call);
    Environment environment_;
};

}  // namespace sip
