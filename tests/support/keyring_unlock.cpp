// Unlocks a gnome-keyring collection without a prompt, as the desktop does
// with the login password: gnome-keyring's own interface for that takes the
// password as a secret of a plain session of the caller's connection.
// Usage: keyring_unlock <collection path>, the password on standard input.
// Exit status 0 once the daemon took the password.
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keyring_unlock <collection path> < password\n");
        return 2;
    }
    const std::string password{std::istreambuf_iterator<char>(std::cin), {}};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    // The daemon registers a new caller while it handles the caller's first
    // call, and on a busy machine the call can come first and fail; a
    // second call on the same connection finds the caller registered.
    GVariant* opened = nullptr;
    for (int attempt = 0; attempt < 3 && opened == nullptr; ++attempt) {
        if (error != nullptr) g_clear_error(&error);
        opened = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                             "org.freedesktop.Secret.Service", "OpenSession",
                                             g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                             G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    }
    if (opened == nullptr) {
        std::fprintf(stderr, "OpenSession failed: %s\n", error->message);
        return 1;
    }
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", argv[1], secret), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (unlocked == nullptr) {
        std::fprintf(stderr, "UnlockWithMasterPassword failed: %s\n", error->message);
        return 1;
    }
    g_variant_unref(unlocked);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(bus);
    return 0;
}
