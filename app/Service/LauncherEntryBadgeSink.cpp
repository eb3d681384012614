/*
 * Broadcasts the badge count on the session bus and passes quick actions to a callback. The bus
 * connection is opened at the first count, kept for later ones and replaced once it has closed. A
 * failure is logged and drops that count without a retry; the next call tries again.
 */
#include "app/Service/LauncherEntryBadgeSink.h"

#include <gio/gio.h>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "platform/BoundedBusOpening.h"
#include "platform/DesktopBusLibraries.h"

namespace app {

// The connection is set only after gio has been opened, so destroying a sink that never showed a
// badge makes no gio call.
struct LauncherEntryBadgeSink::Bus {
    GDBusConnection* connection = nullptr;
    ~Bus() {
        if (connection) g_object_unref(connection);
    }
};

LauncherEntryBadgeSink::LauncherEntryBadgeSink(Options options)
    : options_(std::move(options)), bus_(std::make_unique<Bus>()) {
    if (!options_.logger) options_.logger = qvlogging::LoggerProvider::shared();
}

LauncherEntryBadgeSink::~LauncherEntryBadgeSink() = default;

void LauncherEntryBadgeSink::setBadgeCount(std::int64_t count) {
    // Held through connecting and sending, so a second caller may wait for the whole handshake.
    std::lock_guard lock(mutex_);
    if (!platform::openGio()) {
        options_.logger->error("Badge not shown: gio could not be opened");
        return;
    }
    if (!bus_->connection || g_dbus_connection_is_closed(bus_->connection)) {
        if (bus_->connection) g_object_unref(bus_->connection);
        // The caller is the main thread: a bus that takes the connection and
        // never answers would hold the whole program, so the handshake is
        // given up at the bound.
        platform::BoundedBusOutcome outcome;
        bus_->connection = static_cast<GDBusConnection*>(platform::openWithinBound(
            options_.timeout,
            [this](GCancellable* cancellable, GError** error) -> gpointer {
                // This connection is shared within the process, and the unref elsewhere gives back
                // only this sink's reference. The address variant makes a private one, which needs
                // both flags to authenticate and to register with the bus.
                if (options_.busAddress.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error);
                return g_dbus_connection_new_for_address_sync(
                    options_.busAddress.c_str(),
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, cancellable, error);
            },
            outcome));
        if (!bus_->connection) {
            options_.logger->error(outcome.unanswered ? "Badge not shown: the session bus did not answer"
                                                      : "Badge not shown: no session bus");
            return;
        }
    }
    GError* error = nullptr;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    // A count of 3 is sent as visible; 0 is sent too, with false, so that docks take the old badge
    // away.
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    const std::string uri = "application://" + options_.desktopFileName;
    // The null destination makes this a broadcast. g_variant_new consumes the builder, and the
    // emit call takes over the floating result, so neither is freed here.
    if (!g_dbus_connection_emit_signal(bus_->connection, nullptr, "/com/canonical/unity/launcherentry/calvoria",
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", uri.c_str(), &properties), &error)) {
        options_.logger->error("Badge not shown: the signal could not be sent");
        if (error) g_error_free(error);
        return;
    }
    // Emitting only queues the message; the flush blocks until it has been written out.
    g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
}

void LauncherEntryBadgeSink::setQuickActions(const std::vector<QuickAction>& actions) {
    if (options_.quickActionsHandler) options_.quickActionsHandler(actions);
}

}  // namespace app
