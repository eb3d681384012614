// One call of the test support to gnome-keyring's Secret Service, in a
// process of its own: a test program that forks children to use the
// keyring must not run GLib's bus thread itself (a child forked beside it
// finds the bus machinery stuck). See SecretServiceLine for why every run
// asks the default alias first.
//
// Usage, on the bus of DBUS_SESSION_BUS_ADDRESS:
//   keyring_call alias                 prints the default collection ("/": none yet)
//   keyring_call locked <collection>   prints "locked" or "unlocked"
//   keyring_call lock <collection>
//   keyring_call unlock <collection>   the password on standard input
// Exit status 0 once the daemon answered; 1 with the error on stderr.
#include "SecretServiceLine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

int fail(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using testsupport::detail::SecretServiceLine;
    const std::string op = argc > 1 ? argv[1] : "";
    const bool known = (op == "alias" && argc == 2) ||
                       ((op == "locked" || op == "lock" || op == "unlock") && argc == 3);
    if (!known) return fail("usage: keyring_call alias | locked|lock|unlock <collection>");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return fail("no DBUS_SESSION_BUS_ADDRESS");
    auto opened = SecretServiceLine::open(address);
    if (!opened) return fail(opened.error());
    auto& line = **opened;
    // Before the daemon owns the name, a call would have the bus start
    // another keyring by activation.
    auto owned = line.serviceOwned();
    if (!owned) return fail(owned.error());
    if (!*owned) {
        if (op == "alias") {
            std::printf("/\n");
            return 0;
        }
        return fail("the Secret Service has no owner on the bus");
    }
    auto alias = line.readDefaultAlias();
    if (!alias) return fail(alias.error());
    // A collection is named, so there is a default one: "/" means the daemon
    // has not registered this caller yet, and only a later answer with the
    // collection makes the call after it safe.
    for (int again = 0; op != "alias" && alias && *alias == "/" && again < 100; ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        alias = line.readDefaultAlias();
    }
    if (!alias) return fail(alias.error());
    if (op == "alias") {
        std::printf("%s\n", alias->c_str());
        return 0;
    }
    const std::string collection = argv[2];
    if (op == "locked") {
        auto locked = line.isLocked(collection);
        if (!locked) return fail(locked.error());
        std::printf("%s\n", *locked ? "locked" : "unlocked");
        return 0;
    }
    if (op == "lock") {
        auto locked = line.lock(collection);
        return locked ? 0 : fail(locked.error());
    }
    const std::string password{std::istreambuf_iterator<char>(std::cin), {}};
    auto unlocked = line.unlock(collection, password);
    return unlocked ? 0 : fail(unlocked.error());
}
