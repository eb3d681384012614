#pragma once
// A bus connection to gnome-keyring's Secret Service (the keyring_call
// helper of GnomeKeyring).
//
// The daemon learns of a new caller in an idle callback queued beside the
// caller's first message, and a property read that runs before it aborts
// the daemon (a NULL reply to GDBus); a dbus-send per read made each read a
// new caller, and a loaded machine lost the keyring mid-test. A line's
// first call is a method the daemon answers safely without knowing the
// caller ("/" for an alias it cannot see yet); once that answer names the
// collection, the caller is known for every later call.

#include <memory>
#include <string>

#include "testsupport/Result.h"

namespace testsupport::detail {

class SecretServiceLine {
public:
    // A connection of its own to the bus at `busAddress`.
    static Result<std::unique_ptr<SecretServiceLine>> open(const std::string& busAddress);
    ~SecretServiceLine();
    SecretServiceLine(const SecretServiceLine&) = delete;
    SecretServiceLine& operator=(const SecretServiceLine&) = delete;

    // Whether a process owns the Secret Service's name on the bus.
    Result<bool> serviceOwned();
    // The default collection's path, or "/" while the daemon has none (or
    // does not know this caller yet). Safe as a first call.
    Result<std::string> readDefaultAlias();
    // Only after readDefaultAlias gave a collection.
    Status lock(const std::string& collection);
    Result<bool> isLocked(const std::string& collection);
    // With the keyring's password, as the desktop's login does: no prompt.
    Status unlock(const std::string& collection, const std::string& password);

private:
    struct Connection;
    explicit SecretServiceLine(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace testsupport::detail
