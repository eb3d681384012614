/*
 * Talks to the Secret Service of a given D-Bus bus so that a test can look at and change the lock
 * state of a collection. open() makes a connection that lives as long as the object, and each
 * operation is a blocking method call through Connection::call(), which leaves either a value or
 * an error text in a Reply. Collections are named by object path, such as the one
 * readDefaultAlias() returns.
 */
#include "SecretServiceLine.h"

#include <gio/gio.h>

namespace testsupport::detail {

namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr int kCallTimeoutMs = 10000;

// A reply or the call's error text; owns the reply.
struct Reply {
    GVariant* value = nullptr;
    std::string error;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (value != nullptr) g_variant_unref(value);
    }
};

}  // namespace

struct SecretServiceLine::Connection {
    GDBusConnection* bus = nullptr;
    ~Connection() {
        if (bus == nullptr) return;
        // This closes the bus connection itself and not just one reference to it. That affects
        // nobody else, because open() creates a private connection and not the shared session one.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }

    // `parameters` is floating and taken by the call.
    void call(Reply& reply, const char* destination, const std::string& path, const char* interface,
              const char* method, GVariant* parameters, const GVariantType* replyType) {
        GError* error = nullptr;
        // A reply whose type differs from `replyType` also comes back as an error, so callers can
        // unpack the value without checking its type. Each call can block for up to
        // kCallTimeoutMs.
        reply.value = g_dbus_connection_call_sync(bus, destination, path.c_str(), interface, method, parameters,
                                                  replyType, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
        if (reply.value == nullptr) {
            reply.error = std::string(method) + " failed: " + (error != nullptr ? error->message : "no reply");
            g_clear_error(&error);
        }
    }
};

SecretServiceLine::SecretServiceLine(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

SecretServiceLine::~SecretServiceLine() = default;

Result<std::unique_ptr<SecretServiceLine>> SecretServiceLine::open(const std::string& busAddress) {
    GError* error = nullptr;
    auto connection = std::make_unique<Connection>();
    // The message bus flag makes GIO register with the bus daemon, without which calls to named
    // services would be refused.
    connection->bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection->bus == nullptr) {
        std::string message = "SecretServiceLine: no connection to the bus: ";
        message += error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{message};
    }
    return std::unique_ptr<SecretServiceLine>(new SecretServiceLine(std::move(connection)));
}

Result<bool> SecretServiceLine::serviceOwned() {
    Reply reply;
    // The question goes to the bus daemon and not to the service, so asking does not start the
    // service.
    connection_->call(reply, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"));
    if (reply.value == nullptr) return Error{reply.error};
    gboolean owned = FALSE;
    g_variant_get(reply.value, "(b)", &owned);
    return owned != FALSE;
}

Result<std::string> SecretServiceLine::readDefaultAlias() {
    Reply reply;
    connection_->call(reply, kService, kServicePath, "org.freedesktop.Secret.Service", "ReadAlias",
                      g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
    if (reply.value == nullptr) return Error{reply.error};
    const gchar* path = nullptr;
    // The "&" borrows the text from the reply, so it must be copied into a string before `reply`
    // is destroyed.
    g_variant_get(reply.value, "(&o)", &path);
    return std::string(path);
}

Status SecretServiceLine::lock(const std::string& collection) {
    Reply reply;
    // The "^ao" format reads a list of C strings up to the null pointer, so that last entry must
    // stay.
    const gchar* paths[] = {collection.c_str(), nullptr};
    connection_->call(reply, kService, kServicePath, "org.freedesktop.Secret.Service", "Lock",
                      g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"));
    // Success means only that the service answered. The returned list of locked objects and the
    // prompt path are not looked at; isLocked() tells the actual state.
    if (reply.value == nullptr) return Error{reply.error};
    return {};
}

Result<bool> SecretServiceLine::isLocked(const std::string& collection) {
    Reply reply;
    connection_->call(reply, kService, collection, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"));
    if (reply.value == nullptr) return Error{reply.error};
    GVariant* locked = nullptr;
    // The property arrives wrapped in a variant, and unpacking it gives a new reference that must
    // be released below. A value that is not a boolean reads as not locked.
    g_variant_get(reply.value, "(v)", &locked);
    const bool result = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(locked);
    g_variant_unref(locked);
    return result;
}

Status SecretServiceLine::unlock(const std::string& collection, const std::string& password) {
    // gnome-keyring's own interface takes the password as a secret of a
    // plain session of this connection.
    Reply opened;
    connection_->call(opened, kService, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                      g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    if (opened.value == nullptr) return Error{opened.error};
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // `output` is a new reference and is released at once, while `session` points into `opened`,
    // which must therefore outlive the building of `secret`.
    g_variant_get(opened.value, "(v&o)", &output, &session);
    g_variant_unref(output);
    // The secret consists of session path, parameters, value and content type. The password is
    // passed with its length, so zero bytes in it would survive. The "@" parts take over the
    // floating arrays, as the call below takes over `secret`, so nothing is released here.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    Reply unlocked;
    // No reply type is given, so whatever the service returns counts as success. The session
    // belongs to the connection that opened it, so both calls must use connection_.
    connection_->call(unlocked, kService, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                      "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.c_str(), secret), nullptr);
    if (unlocked.value == nullptr) return Error{unlocked.error};
    return {};
}

}  // namespace testsupport::detail
