#pragma once
// A kamailio SIP registrar and proxy on loopback, with a configuration of
// its own, for tests of SIP user agents.
//
// It listens on 127.0.0.1 on free ports for UDP, TCP and TLS (server
// certificate from the TestCa) and treats "localhost" and "127.0.0.1" as its
// own domains (with or without a port: "sip:bob@localhost" is local).
// The configured users must pass digest authentication to register (realm:
// the To domain; a wrong password is challenged again with 401); every
// other user registers freely. Only REGISTER is challenged.
// INVITEs and other requests to a registered user are proxied to the
// user's contact (record-routed), so two user agents can call each other;
// a user unknown to the registrar gets 404. Clients that registered over TCP
// or TLS are reached back over that connection (as behind NAT), so they
// must keep it open. STUN binding requests are answered on the UDP port.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Result.h"
#include "testsupport/TempDir.h"

namespace testsupport {

class TestCa;

class KamailioServer {
public:
    struct Options {
        // The user that needs a password; empty: everyone registers freely.
        // Letters, digits and . _ - + only; the password must not hold
        // quotes, backslashes, '$' or control characters.
        std::string user = "alice";
        std::string password = "secret";
        // More users that need a password (user, password), under the same rules.
        std::vector<std::pair<std::string, std::string>> moreUsers{};
        // A header the proxy adds to each new INVITE it relays, holding the
        // call's Call-ID (as a PBX names its calls); letters, digits and '-'
        // only; empty: none.
        std::string callIdHeader{};
        // Fixed TCP ports it listens on besides its own free one (a client
        // may be moved to a well-known port); each must be free.
        std::vector<std::uint16_t> moreTcpPorts{};
        // Serves presence as a PBX does: SUBSCRIBEs for the "presence" event
        // to any user are answered here and NOTIFYed with what was published
        // for that user (publishPresence, or a PUBLISH from a client).
        bool presence = false;
    };

    static Result<std::unique_ptr<KamailioServer>> start(const TestCa& ca, Options options);
    static Result<std::unique_ptr<KamailioServer>> start(const TestCa& ca) { return start(ca, Options{}); }

    std::uint16_t udpPort() const { return udpPort_; }
    std::uint16_t tcpPort() const { return tcpPort_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    // "127.0.0.1"
    const std::string& host() const { return host_; }
    // "localhost": the SIP domain and the name in the server certificate.
    const std::string& domain() const { return domain_; }
    const std::string& user() const { return options_.user; }
    const std::string& password() const { return options_.password; }
    // The CA that signed the TLS certificate (a copy in the server's folder).
    const std::filesystem::path& caFile() const { return caFile_; }
    // Proxy addresses by name, e.g. "sip:localhost:40123;transport=tcp".
    std::string udpUri() const;
    std::string tcpUri() const;
    std::string tlsUri() const;

    // The contact addresses the registrar holds for `user` now (asked
    // through the control socket with kamcmd); empty when none.
    Result<std::vector<std::string>> registeredContacts(const std::string& user) const;

    // With Options::presence: publishes `pidf` (a PIDF document) as
    // sip:USER@localhost's presence with a PUBLISH over UDP, replacing what
    // was published for USER before; every watcher gets a NOTIFY with it.
    // Fails when kamailio does not answer 200 within 2 s.
    Status publishPresence(const std::string& user, const std::string& pidf);

    // Ends the server process; clients see their connections close. Its
    // registrations are held in memory and go with it.
    void stopServing();
    // Starts the server again on the same ports with the same configuration
    // and waits until it accepts connections.
    Status serveAgain();

    ChildProcess& process() { return *process_; }
    std::string logTail(std::size_t lines = 40) const { return process_->logTail(lines); }

private:
    KamailioServer(TempDir dir, Options options) : dir_(std::move(dir)), options_(std::move(options)) {}
    Status writeConfig() const;
    Status spawnOnItsPorts();

    TempDir dir_;
    Options options_;
    std::string host_ = "127.0.0.1";
    std::string domain_ = "localhost";
    std::filesystem::path caFile_;
    std::uint16_t udpPort_ = 0, tcpPort_ = 0, tlsPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::map<std::string, std::string> publishedTags_;  // user -> SIP-ETag of its presence
    unsigned publishCount_ = 0;
};

}  // namespace testsupport
