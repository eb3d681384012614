#pragma once
// Carries the user's own phone state to the chat presence (an on-the-phone
// flag valid 60 s, published again every 45 s while on the phone) and to
// the USB presence light (ringing, busy or off, re-sent every 45 s while
// the state is known). `stop()` switches the light off at termination.
//
// Threads: the phone-state manager writes the state from the SIP thread;
// timers are armed and fire on the main queue only. The fields are kept
// under one lock; the light and the chat engine are called outside it. The
// light driver itself is used on the main thread only (mainQueueLight).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "BusyLight/KuandoCommand.h"
#include "DazErerKit/PEPState.h"
#include "QVLogging/Logger.h"
#include "app/Models/Anruf/SIPPhoneState.h"
#include "app/Service/MessageHandler.h"
#include "framework/UserDefaults/Date.h"
#include "framework/UserDefaults/SharedDefaults.h"
#include "platform/Cancellable.h"

namespace busylight {
class Busylight;
}

namespace app {

class SIPPhoneStateMirrorer : public std::enable_shared_from_this<SIPPhoneStateMirrorer> {
public:
    static constexpr double kValidTimeInterval = 60.0;
    static constexpr double kOverlapTimerInterval = 15.0;

    // The light's two ways of taking a command (a Busylight in the program).
    struct Light {
        std::function<void(const busylight::KuandoCommand<busylight::Sustained>&)> sustain;
        std::function<void(const busylight::KuandoCommand<busylight::OneOff>&)> send;
    };
    struct Environment {
        Light light;  // none set: a new Busylight driver
        std::shared_ptr<MessageHandler> chat;  // none: nothing is published
        framework::SharedDefaults* settings = nullptr;  // none: SharedDefaults::shared()
        std::function<framework::Date()> now;
        std::shared_ptr<qvlogging::Logger> logger;
    };

    // Made and started: the light shows the initial state when used, and
    // follows the light setting from now on.
    static std::shared_ptr<SIPPhoneStateMirrorer> create(Environment environment);

    // The light driver as the mirrorer drives it, whichever thread reports
    // a state: a command from another thread waits its turn on the main
    // queue; one given on the main thread (the switch-off at termination,
    // when the queue may not run again) goes out at once, and a command
    // older than one already out is dropped, so the light shows the newest.
    static Light mainQueueLight(std::shared_ptr<busylight::Busylight> light);
    // The same with the driver made by `make` on the main thread at the
    // first command, and released on the main thread.
    static Light mainQueueLight(std::function<std::shared_ptr<busylight::Busylight>()> make);

    void updateBusyLight(SIPPhoneState state);
    void sendCurrentValue();
    void restartResendTimer();
    void restartBusyLightResendTimer();
    // At termination: the light is switched off.
    void stop();
    // The ring tone's silent ring on the light (ringing, volume 0).
    void sustainSilentRing();

    // The phone-state manager's writes; true when the value changed.
    bool setIsOnPhone(dazererkit::PEPPhoneState value);
    bool setPhoneState(SIPPhoneState value);
    SIPPhoneState phoneState() const;
    dazererkit::PEPPhoneState isonPhone() const;

private:
    explicit SIPPhoneStateMirrorer(Environment environment);
    void start();
    framework::SharedDefaults& settings() const;

    Environment env_;
    mutable std::mutex mutex_;
    std::uint64_t resendTimer_ = 0;    // generation of the armed re-publication
    std::uint64_t bLresendTimer_ = 0;  // generation of the armed light re-send
    SIPPhoneState phoneState_ = SIPPhoneState::offline;
    dazererkit::PEPPhoneState isonPhone_ = dazererkit::PEPPhoneState::unknown;
    platform::Cancellable busyLightToken_;
};

}  // namespace app
