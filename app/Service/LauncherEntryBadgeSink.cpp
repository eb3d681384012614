#include "app/Service/LauncherEntryBadgeSink.h"

#include <gio/gio.h>

#include "QVLogging/Logger.h"
#include "QVLogging/LoggerProvider.h"
#include "platform/DesktopBusLibraries.h"

namespace app {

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
    std::lock_guard lock(mutex_);
    if (!platform::openGio()) {
        options_.logger->error("Badge not shown: gio could not be opened");
        return;
    }
    GError* error = nullptr;
    if (!bus_->connection || g_dbus_connection_is_closed(bus_->connection)) {
        if (bus_->connection) g_object_unref(bus_->connection);
        if (options_.busAddress.empty()) {
            bus_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        } else {
            bus_->connection = g_dbus_connection_new_for_address_sync(
                options_.busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        }
        if (!bus_->connection) {
            options_.logger->error("Badge not shown: no session bus");
            if (error) g_error_free(error);
            return;
        }
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
    const std::string uri = "application://" + options_.desktopFileName;
    if (!g_dbus_connection_emit_signal(bus_->connection, nullptr, "/com/canonical/unity/launcherentry/calvoria",
                                       "com.canonical.Unity.LauncherEntry", "Update",
                                       g_variant_new("(sa{sv})", uri.c_str(), &properties), &error)) {
        options_.logger->error("Badge not shown: the signal could not be sent");
        if (error) g_error_free(error);
        return;
    }
    g_dbus_connection_flush_sync(bus_->connection, nullptr, nullptr);
}

void LauncherEntryBadgeSink::setQuickActions(const std::vector<QuickAction>& actions) {
    if (options_.quickActionsHandler) options_.quickActionsHandler(actions);
}

}  // namespace app
