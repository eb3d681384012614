#pragma once
// gnome-keyring's Secret Service on a private session bus (DbusSession),
// for tests of code that keeps secrets in the desktop keyring.
//
// The daemon runs in the foreground with its files in a home folder: the
// login keyring is made (or opened) with a fixed password and is the
// default keyring once start() returns. Another daemon started later on the
// same home finds the same items. The locked variant locks the keyring after
// start: reads of its items then fail the way a locked desktop keyring does.
//
// libsecret keeps one bus connection per process, so a test program that
// reads the keyring in-process calls exportEnvironment() before its first
// keychain use and keeps the bus for the whole program.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/DbusSession.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class GnomeKeyring {
public:
    struct Options {
        // Where the keyring's files live; empty: a folder of the keyring's
        // own, removed with it.
        std::filesystem::path home;
        // Lock the login keyring once it is ready.
        bool locked = false;
        // The login keyring's password.
        std::string password = "pw";
    };

    static Result<std::unique_ptr<GnomeKeyring>> start(const DbusSession& bus, Options options);
    static Result<std::unique_ptr<GnomeKeyring>> start(const DbusSession& bus) { return start(bus, Options{}); }

    const std::filesystem::path& home() const { return home_; }
    // The bus address, HOME and the XDG folders the daemon runs with, for
    // ChildProcess::Options::env of programs that use the keyring.
    std::map<std::string, std::optional<std::string>> environment() const;
    // Sets environment() in this process.
    void exportEnvironment() const;

    // Locks the login keyring (no prompt is needed to lock).
    Status lock();
    // Unlocks the login keyring with its password, as the desktop's login
    // or its unlock prompt does (no prompt is shown).
    Status unlock();
    // Whether the login keyring is locked now, as the daemon tells.
    Result<bool> isLocked();

    // Ends the daemon; the files stay in home().
    void stop();

    ChildProcess& process() { return *process_; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    GnomeKeyring() = default;
    // The keyring_call helper with `args` on the keyring's bus; what it
    // printed (without the line end).
    Result<std::string> call(std::vector<std::string> args) const;
    Status waitForDefaultKeyring();
    Status waitForLocked(bool locked);

    std::string busAddress_;
    std::optional<TempDir> ownHome_;
    std::filesystem::path home_;
    std::string collection_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
