#pragma once
// Owns the GError a GLib call may fill in.

#include <glib.h>

#include <string>

namespace platform {

struct GErrorHolder {
    GError* error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

}  // namespace platform
