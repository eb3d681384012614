#pragma once
// A private D-Bus session bus (dbus-daemon --session) on a socket in a
// temporary folder, for tests of code that talks to the session bus.
// The bus starts on demand only the services with an activation file in
// serviceDir(), never one the machine has installed (a desktop's
// notification daemon or keyring): a test sees only the peers it starts.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class DbusSession {
public:
    static Result<std::unique_ptr<DbusSession>> start();

    // "unix:path=/tmp/calvoria-dbus-XXXXXX/bus": the value for
    // DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // The only folder the bus reads activation files (*.service) from;
    // empty unless a test puts one there.
    std::filesystem::path serviceDir() const { return dir_.file("services"); }
    // Has the bus read its activation files again; once it returns, a file
    // put in (or taken out of) serviceDir() counts.
    Status reloadServiceFiles();
    // {"DBUS_SESSION_BUS_ADDRESS": address()}, for ChildProcess::Options::env.
    std::map<std::string, std::optional<std::string>> environment() const;

    ChildProcess& process() { return *process_; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    explicit DbusSession(TempDir dir) : dir_(std::move(dir)) {}

    TempDir dir_;
    std::string address_;
    std::unique_ptr<ChildProcess> process_;
};

// dbus-send --print-reply on the bus at `busAddress` with `args` (the
// destination, path, method and its arguments); the reply it printed.
Result<std::string> dbusSend(const std::string& busAddress, std::vector<std::string> args);

}  // namespace testsupport
