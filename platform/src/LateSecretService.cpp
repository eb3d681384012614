/*
 * Stands in for a keychain store that cannot be reached yet, forwarding calls once a background
 * thread has connected to the real one. The store and the thread meet only in `Shared`: `mutex`
 * guards its fields, and `calling` spans the callback. Where both are held, `calling` is taken
 * first.
 */
#include "LateSecretService.h"

#include <thread>

#include "platform/RetryBackoff.h"
#include "platform/RuntimeLog.h"

namespace platform {

LateSecretService::LateSecretService(std::string why, Connect connect, std::function<void()> answered)
    : why_(std::move(why)), shared_(std::make_shared<Shared>()) {
    // Set before the thread starts, so no lock is needed.
    shared_->answered = std::move(answered);
    // Detached: a question to a silent bus lasts up to its bound, which
    // neither the store's end nor the process's may wait for; the thread
    // holds only the shared part.
    std::thread([shared = shared_, connect = std::move(connect)] { keepAsking(shared, connect); }).detach();
}

LateSecretService::~LateSecretService() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->answered = nullptr;
        // Let go of from inside `answered`: the call holds `calling` and
        // ends after this, touching only what it shares.
        if (shared_->caller == std::this_thread::get_id()) return;
    }
    shared_->stopped.notify_all();
    // `mutex` is released by now: the thread needs it to finish while it holds `calling`, so
    // keeping it here would deadlock.
    std::lock_guard waitForCall(shared_->calling);
}

void LateSecretService::keepAsking(const std::shared_ptr<Shared>& shared, const Connect& connect) {
    RetryBackoff backoff({kFirstPause, kLongestPause});
    for (;;) {
        {
            std::unique_lock lock(shared->mutex);
            // Returns true as soon as `stop` is set, which ends the thread; a pause that runs out
            // gives false and leads to the next question.
            if (shared->stopped.wait_for(lock, backoff.next(), [&] { return shared->stop; })) return;
        }
        // Asked with no lock held, so reads and the destructor do not wait for the bus.
        auto store = connect();
        if (!store) continue;
        // Taken before `stop` is checked; otherwise the destructor could pass its wait between the
        // check and the call.
        std::lock_guard calling(shared->calling);
        std::function<void()> answered;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop) return;
            // Published before the callback, so a read made from inside it already reaches the
            // real store.
            shared->answeredStore = std::move(store);
            // Copied so the call can run without `mutex`, which reads through this store also
            // lock.
            answered = shared->answered;
            shared->caller = std::this_thread::get_id();
        }
        RuntimeLog::info("The Secret Service answered late: keychain items can be read now");
        if (answered) answered();
        std::lock_guard lock(shared->mutex);
        // Thread ids can be reused after a thread ends, so this one must not linger.
        shared->caller = std::thread::id();
        return;
    }
}

std::shared_ptr<KeychainStore> LateSecretService::answeredStore() const {
    std::lock_guard lock(shared_->mutex);
    // The returned copy keeps the store alive while the caller uses it outside the lock.
    return shared_->answeredStore;
}

KeychainData LateSecretService::read(std::string_view account, std::string_view group) {
    if (auto store = answeredStore()) return store->read(account, group);
    return {KeychainStatus::unavailable, {}, why_};
}

KeychainReply LateSecretService::write(std::string_view account, std::string_view group, std::string_view data) {
    if (auto store = answeredStore()) return store->write(account, group, data);
    return {KeychainStatus::unavailable, why_};
}

KeychainReply LateSecretService::remove(std::string_view account, std::string_view group) {
    if (auto store = answeredStore()) return store->remove(account, group);
    return {KeychainStatus::unavailable, why_};
}

KeychainReply LateSecretService::removeAllExcept(const std::vector<KeychainItemName>& keep) {
    if (auto store = answeredStore()) return store->removeAllExcept(keep);
    return {KeychainStatus::unavailable, why_};
}

}  // namespace platform
