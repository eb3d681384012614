#include "KeyringUnlockWatch.h"
#include "MainLoopQuit.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

}  // namespace

KeyringUnlockWatch::KeyringUnlockWatch(GDBusConnection* bus, std::function<bool()> stillLocked,
                                       std::function<void()> unlocked)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      stillLocked_(std::move(stillLocked)),
      unlocked_(std::move(unlocked)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { watch(); });
}

KeyringUnlockWatch::~KeyringUnlockWatch() {
    quitLoopOnItsContext(loop_, context_);
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_object_unref(bus_);
}

void KeyringUnlockWatch::watch() {
    // Subscriptions deliver on the thread-default context of the thread
    // that makes them.
    g_main_context_push_thread_default(context_);
    // Only the service's own signals; whatever they say, the answer is asked
    // of the keyring again, so a signal is never taken at its word.
    const guint changed = g_dbus_connection_signal_subscribe(bus_, kService, "org.freedesktop.Secret.Service",
                                                             "CollectionChanged", kServicePath, nullptr,
                                                             G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);
    const guint properties = g_dbus_connection_signal_subscribe(
        bus_, kService, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
        "org.freedesktop.Secret.Collection", G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, this, nullptr);
    check();
    if (!ended_.load()) g_main_loop_run(loop_);
    g_dbus_connection_signal_unsubscribe(bus_, properties);
    g_dbus_connection_signal_unsubscribe(bus_, changed);
    g_main_context_pop_thread_default(context_);
    ended_.store(true);
}

void KeyringUnlockWatch::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                  gpointer self) {
    static_cast<KeyringUnlockWatch*>(self)->check();
}

void KeyringUnlockWatch::check() {
    if (ended_.load() || stillLocked_()) return;
    // Ended before the callback: a read that finds the keyring locked again
    // while the callback runs starts a watch of its own.
    ended_.store(true);
    g_main_loop_quit(loop_);
    unlocked_();
}

}  // namespace platform
