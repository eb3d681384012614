/*
 * Holds two push registries: one that remembers the wanted types but delivers nothing, and one
 * whose tokens, invalidations and pushes are fed in by its caller. A fed event is dropped unless
 * its type is wanted at that moment; otherwise it goes through the callback queue to the delegate.
 * Registry and delegate are both looked up again when the queued work runs, so an event whose
 * receiver has gone by then is not delivered.
 */
#include "platform/PushRegistry.h"

#include <atomic>
#include <utility>

#include "platform/RuntimeLog.h"

namespace platform {

DesktopPushRegistry::DesktopPushRegistry(CallbackQueue) {
    // Shared by every instance, so the notice is logged once per process however many registries
    // are made.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
        RuntimeLog::info("No VoIP push service on this desktop: the push registry will deliver no token and no push");
    }
}

void DesktopPushRegistry::setDelegate(std::weak_ptr<PushRegistryDelegate>) {}

void DesktopPushRegistry::setDesiredPushTypes(std::set<std::string> types) {
    std::lock_guard lock(mutex_);
    types_ = std::move(types);
}

std::set<std::string> DesktopPushRegistry::desiredPushTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<PushToken> DesktopPushRegistry::pushToken(const std::string&) const { return std::nullopt; }

FedPushRegistry::FedPushRegistry(CallbackQueue queue) : queue_(std::move(queue)) {
    // Without a queue, callbacks run on the feeding thread before the feed call returns.
    if (!queue_) queue_ = [](std::function<void()> work) { work(); };
}

void FedPushRegistry::setDelegate(std::weak_ptr<PushRegistryDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void FedPushRegistry::setDesiredPushTypes(std::set<std::string> types) {
    std::lock_guard lock(mutex_);
    types_ = std::move(types);
}

std::set<std::string> FedPushRegistry::desiredPushTypes() const {
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<PushToken> FedPushRegistry::pushToken(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(type);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

bool FedPushRegistry::desired(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return types_.count(type) > 0;
}

// The strong reference keeps the delegate alive for the length of the callback, though the
// registry itself holds it only weakly.
std::shared_ptr<PushRegistryDelegate> FedPushRegistry::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void FedPushRegistry::feedToken(const PushToken& token, const std::string& type) {
    if (!desired(type)) return;
    {
        std::lock_guard lock(mutex_);
        // Stored before the callback is queued, so a delegate that asks for the token from inside
        // it finds this one.
        tokens_[type] = token;
    }
    // Queued after the lock is released: a queue that runs work at once calls the delegate right
    // here, and the delegate may call back into the registry. The registry must be owned by a
    // shared_ptr, or the weak reference is empty and nothing is delivered.
    queue_([weak = weak_from_this(), token, type] {
        auto self = weak.lock();
        auto receiver = self ? self->delegate() : nullptr;
        if (receiver) receiver->pushRegistryDidUpdate(*self, token, type);
    });
}

void FedPushRegistry::feedInvalidation(const std::string& type) {
    if (!desired(type)) return;
    {
        std::lock_guard lock(mutex_);
        // The token goes first, so the delegate already finds none when told of the invalidation.
        tokens_.erase(type);
    }
    queue_([weak = weak_from_this(), type] {
        auto self = weak.lock();
        auto receiver = self ? self->delegate() : nullptr;
        if (receiver) receiver->pushRegistryDidInvalidatePushToken(*self, type);
    });
}

// Pushes are not stored. The completion is moved on to the delegate, whose part it is to call it.
void FedPushRegistry::feedPush(PushPayload payload, const std::string& type, std::function<void()> completion) {
    if (!desired(type)) return;
    queue_([weak = weak_from_this(), payload = std::move(payload), type, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        auto receiver = self ? self->delegate() : nullptr;
        if (receiver) receiver->pushRegistryDidReceiveIncomingPush(*self, payload, type, std::move(completion));
    });
}

}  // namespace platform
