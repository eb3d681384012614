#include "app/Models/Anruf/SIPPhoneStateMirrorer.h"

#include <atomic>
#include <chrono>

#include "BusyLight/Busylight.h"
#include "QVLogging/LoggerProvider.h"
#include "app/Util/DateDebugDescription.h"
#include "platform/MainQueue.h"

namespace app {
namespace {

platform::Clock::duration mirrorerResendPeriod() {
    return std::chrono::duration_cast<platform::Clock::duration>(std::chrono::duration<double>(
        SIPPhoneStateMirrorer::kValidTimeInterval - SIPPhoneStateMirrorer::kOverlapTimerInterval));
}

const char* pepPhoneStateText(dazererkit::PEPPhoneState state) {
    switch (state) {
        case dazererkit::PEPPhoneState::free: return "free";
        case dazererkit::PEPPhoneState::call: return "call";
        default: return "unknown";
    }
}

}  // namespace

std::shared_ptr<SIPPhoneStateMirrorer> SIPPhoneStateMirrorer::create(Environment environment) {
    std::shared_ptr<SIPPhoneStateMirrorer> mirrorer(new SIPPhoneStateMirrorer(std::move(environment)));
    mirrorer->start();
    return mirrorer;
}

SIPPhoneStateMirrorer::SIPPhoneStateMirrorer(Environment environment) : env_(std::move(environment)) {
    if (!env_.logger) env_.logger = qvlogging::LoggerProvider::shared();
    if (!env_.now) env_.now = [] { return framework::Date::now(); };
    // The driver belongs to the main thread: it is made there, at the
    // first command (the mirrorer itself may be made on any thread).
    if (!env_.light.sustain || !env_.light.send) {
        env_.light = mainQueueLight([] { return std::make_shared<busylight::Busylight>(); });
    }
}

SIPPhoneStateMirrorer::Light SIPPhoneStateMirrorer::mainQueueLight(std::shared_ptr<busylight::Busylight> light) {
    return mainQueueLight([light = std::move(light)] { return light; });
}

SIPPhoneStateMirrorer::Light SIPPhoneStateMirrorer::mainQueueLight(
    std::function<std::shared_ptr<busylight::Busylight>()> make) {
    // Tickets in the order the commands were given; `done` and the driver
    // are read and written on the main thread only, and the driver is let
    // go there too.
    struct Order {
        std::atomic<std::uint64_t> issued{0};
        std::uint64_t done = 0;
        std::function<std::shared_ptr<busylight::Busylight>()> make;
        std::shared_ptr<busylight::Busylight> light;
        ~Order() {
            if (light && !platform::MainQueue::isMainThread()) platform::MainQueue::async([light = std::move(light)] {});
        }
    };
    auto order = std::make_shared<Order>();
    order->make = std::move(make);
    auto run = [order](std::function<void(busylight::Busylight&)> command) {
        const std::uint64_t ticket = ++order->issued;
        auto go = [order, ticket, command = std::move(command)] {
            if (ticket < order->done) return;
            order->done = ticket;
            if (!order->light && order->make) order->light = order->make();
            if (order->light) command(*order->light);
        };
        if (platform::MainQueue::isMainThread())
            go();
        else
            platform::MainQueue::async(std::move(go));
    };
    Light result;
    result.sustain = [run](const busylight::KuandoCommand<busylight::Sustained>& command) {
        run([command](busylight::Busylight& target) { target.sustain(command); });
    };
    result.send = [run](const busylight::KuandoCommand<busylight::OneOff>& command) {
        run([command](busylight::Busylight& target) { target.send(command); });
    };
    return result;
}

framework::SharedDefaults& SIPPhoneStateMirrorer::settings() const {
    return env_.settings ? *env_.settings : framework::SharedDefaults::shared();
}

void SIPPhoneStateMirrorer::start() {
    if (settings().useBusyLight.wrappedValue()) updateBusyLight(phoneState());
    std::weak_ptr<SIPPhoneStateMirrorer> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->restartBusyLightResendTimer();
    });
    busyLightToken_ = settings().useBusyLight.publisher().sink([weak](bool on) {
        auto self = weak.lock();
        if (!self) return;
        if (on)
            self->updateBusyLight(self->phoneState());
        else
            self->env_.light.send(busylight::KuandoCommand<busylight::OneOff>::stop());
    });
}

void SIPPhoneStateMirrorer::sustainSilentRing() {
    env_.light.sustain(busylight::KuandoCommand<busylight::Sustained>::ringing(0, 6));
}

void SIPPhoneStateMirrorer::stop() { env_.light.send(busylight::KuandoCommand<busylight::OneOff>::stop()); }

bool SIPPhoneStateMirrorer::setIsOnPhone(dazererkit::PEPPhoneState value) {
    std::lock_guard lock(mutex_);
    if (isonPhone_ == value) return false;
    isonPhone_ = value;
    return true;
}

bool SIPPhoneStateMirrorer::setPhoneState(SIPPhoneState value) {
    std::lock_guard lock(mutex_);
    if (phoneState_ == value) return false;
    phoneState_ = value;
    return true;
}

SIPPhoneState SIPPhoneStateMirrorer::phoneState() const {
    std::lock_guard lock(mutex_);
    return phoneState_;
}

dazererkit::PEPPhoneState SIPPhoneStateMirrorer::isonPhone() const {
    std::lock_guard lock(mutex_);
    return isonPhone_;
}

void SIPPhoneStateMirrorer::updateBusyLight(SIPPhoneState state) {
    using Sustained = busylight::KuandoCommand<busylight::Sustained>;
    switch (state) {
        case SIPPhoneState::ringing: env_.light.sustain(Sustained::ringing(7, 6)); break;
        case SIPPhoneState::unavailable: env_.light.sustain(Sustained::busy()); break;
        default: env_.light.send(busylight::KuandoCommand<busylight::OneOff>::stop()); break;
    }
}

void SIPPhoneStateMirrorer::sendCurrentValue() {
    if (settings().mirrorOnPhoneToIM.wrappedValue()) {
        const auto state = isonPhone();
        std::optional<framework::Date> validUntil;
        if (state == dazererkit::PEPPhoneState::call) {
            validUntil = env_.now();
            validUntil->timeIntervalSinceReferenceDate += kValidTimeInterval;
        }
        env_.logger->info(std::string("⛑ Update own PEP Phone state to ") + pepPhoneStateText(state) + " Valid until " +
                          (validUntil ? dateDebugDescription(*validUntil) : std::string("-")));
        if (env_.chat) env_.chat->updatePhoneStatus(state, validUntil);
    }
    std::weak_ptr<SIPPhoneStateMirrorer> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->restartResendTimer();
    });
}

void SIPPhoneStateMirrorer::restartResendTimer() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++resendTimer_;
        if (isonPhone_ != dazererkit::PEPPhoneState::call) return;
    }
    std::weak_ptr<SIPPhoneStateMirrorer> weak = weak_from_this();
    platform::MainQueue::asyncAfter(mirrorerResendPeriod(), [weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->resendTimer_) return;
        }
        self->sendCurrentValue();
    });
}

void SIPPhoneStateMirrorer::restartBusyLightResendTimer() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        generation = ++bLresendTimer_;
        if (phoneState_ == SIPPhoneState::offline || phoneState_ == SIPPhoneState::alien) return;
    }
    std::weak_ptr<SIPPhoneStateMirrorer> weak = weak_from_this();
    platform::MainQueue::asyncAfter(mirrorerResendPeriod(), [weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->bLresendTimer_) return;
        }
        if (self->settings().useBusyLight.wrappedValue()) self->updateBusyLight(self->phoneState());
        platform::MainQueue::async([weak] {
            if (auto strong = weak.lock()) strong->restartBusyLightResendTimer();
        });
    });
}

}  // namespace app
