#pragma once
// The remembered Secret Service while its session bus has not answered:
// every call answers unavailable, so callers neither see items as missing
// nor store them elsewhere, and a thread of its own keeps asking the bus,
// with pauses that grow, until it answers; from then on every call goes to
// the store it answered with, and `answered` runs once, on that thread.
// Internal to the keychain store's choice.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/KeychainStore.h"

namespace platform {

class LateSecretService final : public KeychainStore {
public:
    // Asks once; nothing while the bus does not answer.
    using Connect = std::function<std::shared_ptr<KeychainStore>()>;

    LateSecretService(std::string why, Connect connect, std::function<void()> answered);
    // Stops asking without waiting for a question in flight: its answer is
    // dropped, and `answered` is not run after this. Waits for a running
    // `answered` to end, unless it is that call that lets go of the store.
    ~LateSecretService() override;
    LateSecretService(const LateSecretService&) = delete;
    LateSecretService& operator=(const LateSecretService&) = delete;

    std::string_view kind() const override { return "secret-service"; }
    KeychainData read(std::string_view account, std::string_view group) override;
    KeychainReply write(std::string_view account, std::string_view group, std::string_view data) override;
    KeychainReply remove(std::string_view account, std::string_view group) override;
    KeychainReply removeAllExcept(const std::vector<KeychainItemName>& keep) override;

    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{60000};

private:
    // What the asking thread shares with the store; it outlives the store
    // while a question is in flight.
    struct Shared {
        std::mutex mutex;
        std::condition_variable stopped;
        bool stop = false;
        std::shared_ptr<KeychainStore> answeredStore;
        std::function<void()> answered;
        // Held while `answered` runs: the store's end waits for that alone.
        std::mutex calling;
        // The thread running `answered`, while it runs (under `mutex`).
        std::thread::id caller;
    };
    static void keepAsking(const std::shared_ptr<Shared>& shared, const Connect& connect);
    std::shared_ptr<KeychainStore> answeredStore() const;

    std::string why_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
