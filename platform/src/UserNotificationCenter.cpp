#include "platform/UserNotificationCenter.h"
#include "GErrorHolder.h"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/RuntimeLog.h"

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr size_t kRemembered = 512;

// Owns a GLib error for its scope.
}  // namespace

struct UserNotificationCenter::Impl {
    Options options;
    mutable std::mutex mutex;
    GDBusConnection* connection = nullptr;
    std::optional<bool> offersMarkup;
    std::deque<std::pair<std::string, std::uint32_t>> shown;

    ~Impl() {
        if (connection) g_object_unref(connection);
    }

    GDBusConnection* connect(std::string& failure) {
        if (connection && !g_dbus_connection_is_closed(connection)) return connection;
        if (connection) {
            g_object_unref(connection);
            connection = nullptr;
            offersMarkup.reset();
        }
        GErrorHolder error;
        if (options.busAddress) {
            connection = g_dbus_connection_new_for_address_sync(
                options.busAddress->c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error.error);
        } else {
            connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.error);
        }
        if (!connection) failure = error.message();
        return connection;
    }

    GVariant* call(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply,
                   std::string& failure) {
        GErrorHolder error;
        GVariant* result = g_dbus_connection_call_sync(bus, kService, kPath, kService, method, parameters, reply,
                                                       G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options.timeout.count()),
                                                       nullptr, &error.error);
        if (!result) failure = error.message();
        return result;
    }

    bool markup(GDBusConnection* bus) {
        if (offersMarkup) return *offersMarkup;
        std::string failure;
        GVariant* reply = call(bus, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), failure);
        if (!reply) return false;  // asked again with the next notification
        bool found = false;
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const gchar* capability = nullptr;
        while (g_variant_iter_loop(capabilities, "&s", &capability)) found = found || std::string(capability) == "body-markup";
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
        offersMarkup = found;
        return found;
    }
};

UserNotificationCenter::UserNotificationCenter() : UserNotificationCenter(Options{}) {}

UserNotificationCenter::UserNotificationCenter(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::current() {
    static auto* center = new UserNotificationCenter();
    return *center;
}

std::string UserNotificationCenter::escapedForMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

void UserNotificationCenter::add(const std::string& requestIdentifier, const UserNotificationContent& content) {
    std::lock_guard lock(impl_->mutex);
    std::string failure;
    GDBusConnection* bus = impl_->connect(failure);
    if (!bus) {
        RuntimeLog::warning("Notification " + requestIdentifier + " not shown: no session bus (" + failure + ")");
        return;
    }
    const std::string body = impl_->markup(bus) ? escapedForMarkup(content.body) : content.body;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", kCategoryHint, g_variant_new_string(content.categoryIdentifier.c_str()));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", impl_->options.applicationName.c_str(), 0u, "",
                                         content.title.c_str(), body.c_str(), nullptr, &hints, -1);
    GVariant* reply = impl_->call(bus, "Notify", parameters, G_VARIANT_TYPE("(u)"), failure);
    if (!reply) {
        RuntimeLog::warning("Notification " + requestIdentifier + " not shown: " + failure);
        return;
    }
    guint32 serverId = 0;
    g_variant_get(reply, "(u)", &serverId);
    g_variant_unref(reply);
    impl_->shown.emplace_back(requestIdentifier, serverId);
    if (impl_->shown.size() > kRemembered) impl_->shown.pop_front();
}

std::optional<std::uint32_t> UserNotificationCenter::serverIdentifier(const std::string& requestIdentifier) const {
    std::lock_guard lock(impl_->mutex);
    const auto found = std::find_if(impl_->shown.rbegin(), impl_->shown.rend(),
                                    [&](const auto& entry) { return entry.first == requestIdentifier; });
    if (found == impl_->shown.rend()) return std::nullopt;
    return found->second;
}

}  // namespace platform
