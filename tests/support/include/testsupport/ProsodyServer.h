#pragma once
// A prosody XMPP server on loopback with the virtual host "localhost".
//
// Client connections only (no server-to-server), on a free port on
// 127.0.0.1; STARTTLS with the TestCa certificate and encryption required;
// SCRAM and PLAIN (over TLS) sign-in against hashed passwords; in-band
// registration allowed. Roster, carbons, message archive (MAM), PEP,
// private storage, ping, blocking, stream management and vCard are on, and
// the admin shell on a socket in the server's data folder, through which a
// test reads the client sessions the server holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class TestCa;

class ProsodyServer {
public:
    struct Options {
        // More prosody modules to load (names as in modules_enabled); the
        // test support's own ones lie in tests/support/prosody_modules
        // ("status_read_error": reads of the global status node fail).
        std::vector<std::string> extraModules;
        // Standard modules to leave out (for example "carbons").
        std::vector<std::string> withoutModules;
        // prosody's least log level on the console ("debug" shows the
        // stanzas it receives).
        std::string logLevel = "info";
        // A fixed client port (a program that always dials the standard
        // one); none: a free port.
        std::optional<std::uint16_t> port;
        // Bare addresses ("user@localhost") that are each other's roster
        // contacts, subscribed both ways, as a shared roster group of the
        // server holds them (mod_groups); each is named by its local part.
        std::vector<std::string> sharedRoster;
    };

    static Result<std::unique_ptr<ProsodyServer>> start(const TestCa& ca, Options options);
    static Result<std::unique_ptr<ProsodyServer>> start(const TestCa& ca) { return start(ca, Options{}); }

    // Creates an account (prosodyctl register). User names are plain
    // (letters, digits, . _ -, starting with a letter or digit); the password
    // must not be empty.
    Status registerUser(const std::string& user, const std::string& password);
    // Deletes an account (prosodyctl deluser).
    Status unregisterUser(const std::string& user);

    // A client session the server holds, as its admin shell lists it.
    struct ClientSession {
        // The full address, "user@localhost/resource".
        std::string jid;
        // Kept by stream management for a resumption after its connection
        // went away without a goodbye: no connection is behind it.
        bool hibernating = false;
    };
    // The signed-in client sessions of `user` (the local part, compared
    // without case; every user when empty), asked of the running server
    // through "prosodyctl shell" (c2s:show). Sessions still signing in are
    // not listed. An error when the server does not answer (stopped,
    // paused until the shell's time-out) or the listing cannot be read.
    Result<std::vector<ClientSession>> clientSessions(const std::string& user = "") const;
    // The same for a listing already read: the shell's output of the query
    // clientSessions() sends. Reads lines only, at most a bounded amount.
    static Result<std::vector<ClientSession>> parseClientSessions(const std::string& shellOutput,
                                                                  const std::string& user);

    // Ends the server process (its accounts and data stay); clients see the
    // connection close.
    void stopServing();
    // Starts the server again on the same port with the same data and waits
    // until it accepts connections.
    Status serveAgain();

    std::uint16_t port() const { return port_; }
    // "127.0.0.1"
    const std::string& host() const { return host_; }
    // "localhost": the XMPP domain and the name in the certificate.
    const std::string& domain() const { return domain_; }
    const std::filesystem::path& caFile() const { return caFile_; }
    const std::filesystem::path& configFile() const { return configFile_; }

    ChildProcess& process() { return *process_; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    explicit ProsodyServer(TempDir dir) : dir_(std::move(dir)) {}
    Status writeConfig(const Options& options) const;
    // prosodyctl with this server's configuration; an error unless it ends
    // with status 0 within `timeout`. Its output goes to a folder of its own,
    // so calls from several threads do not share files.
    Result<ChildProcess::Finished> runProsodyctl(std::vector<std::string> args, const std::string& name,
                                                 std::chrono::seconds timeout) const;

    TempDir dir_;
    std::string host_ = "127.0.0.1";
    std::string domain_ = "localhost";
    std::filesystem::path caFile_;
    std::filesystem::path configFile_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
