#pragma once
// Waits, on a thread of its own, for a locked keyring to be unlocked: the
// Secret Service tells every change of a keyring's lock state on the bus
// (CollectionChanged, and PropertiesChanged of the collection's Locked),
// and each such signal asks again whether our items are still locked.
// `unlocked` runs once, on that thread, when they are not; the watch then
// ends. Internal to the Secret Service store; only once gio is opened.

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

class KeyringUnlockWatch {
public:
    // `stillLocked` asks the keyring (on the watch's thread); it is asked
    // once at the start too, so an unlock just before the watch is not missed.
    KeyringUnlockWatch(GDBusConnection* bus, std::function<bool()> stillLocked, std::function<void()> unlocked);
    // Stops the watch and waits for its thread (and a running `unlocked`).
    ~KeyringUnlockWatch();
    KeyringUnlockWatch(const KeyringUnlockWatch&) = delete;
    KeyringUnlockWatch& operator=(const KeyringUnlockWatch&) = delete;

    // True once `unlocked` has begun (or the watch was stopped).
    bool ended() const { return ended_.load(); }
    bool runsOnThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    void watch();
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                         gpointer self);
    void check();

    GDBusConnection* bus_;
    std::function<bool()> stillLocked_;
    std::function<void()> unlocked_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace platform
