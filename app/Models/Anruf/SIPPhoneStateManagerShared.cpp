#include <mutex>

#include "app/Models/Anruf/SIPPhoneStateManager.h"

namespace app {

namespace {

struct SharedPhoneStateManagerSlot {
    std::mutex mutex;
    std::shared_ptr<SIPPhoneStateManager> manager;
    platform::CurrentValueSubject<SIPPhoneState> ownPhoneState{SIPPhoneState::offline};
    platform::Cancellable link;
};

SharedPhoneStateManagerSlot& sharedPhoneStateManagerSlot() {
    static auto* slot = new SharedPhoneStateManagerSlot;  // kept for the life of the process
    return *slot;
}

}  // namespace

std::shared_ptr<SIPPhoneStateManager> SIPPhoneStateManager::shared() {
    auto& slot = sharedPhoneStateManagerSlot();
    std::lock_guard lock(slot.mutex);
    return slot.manager;
}

void SIPPhoneStateManager::setShared(std::shared_ptr<SIPPhoneStateManager> manager) {
    {
        auto& slot = sharedPhoneStateManagerSlot();
        std::lock_guard lock(slot.mutex);
        slot.manager = manager;
    }
    followOwnPhoneState(manager ? std::optional(manager->ownPhoneStatePublisher()) : std::nullopt);
}

void SIPPhoneStateManager::followOwnPhoneState(std::optional<platform::Publisher<PhoneState>> source) {
    auto& slot = sharedPhoneStateManagerSlot();
    platform::Cancellable old;
    {
        std::lock_guard lock(slot.mutex);
        old = std::move(slot.link);
    }
    old.cancel();
    if (!source) return;
    auto relay = slot.ownPhoneState;
    auto link = source->sink([relay](SIPPhoneState state) {
        if (relay.value() != state) relay.send(state);
    });
    std::lock_guard lock(slot.mutex);
    slot.link = std::move(link);
}

platform::Publisher<SIPPhoneState> SIPPhoneStateManager::sharedOwnPhoneStatePublisher() {
    return sharedPhoneStateManagerSlot().ownPhoneState.publisher();
}

}  // namespace app
