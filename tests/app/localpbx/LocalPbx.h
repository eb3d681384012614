#pragma once
// A small PBX on loopback for trying the program on one machine: the REST
// API (the HTTPS test server answering from routes.json beside this file),
// kamailio and prosody, all trusting one private CA, with the users of
// localPbxUsers(). prosody listens on the chat port the program dials
// (5222), so one local PBX runs per network namespace.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LargeLists.h"
#include "SeededHome.h"
#include "testsupport/KamailioServer.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RestTestServer.h"
#include "testsupport/Result.h"
#include "testsupport/TestCa.h"

namespace localpbx {

struct LocalUser {
    std::string login;        // walkthrough user name and chat user
    std::string displayName;
    std::string number;       // SIP user and internal number
    std::string password;     // walkthrough password
    // What the PBX hands the program for its SIP line and its chat account
    // alike (the program takes the chat password for the desktop's line).
    std::string linePassword;
};

// Ann (201), Ben (202) and Cem (203), as routes.json knows them.
const std::vector<LocalUser>& localPbxUsers();
// The user with that login (case-sensitive), or nullptr.
const LocalUser* findLocalUser(const std::string& login);

// The chat port the program dials.
inline constexpr std::uint16_t kChatPort = 5222;

class CallRecords;

class LocalPbx {
public:
    struct Options {
        // Answers the lists at these sizes (see largeListAnswers) in place
        // of the few rows of routes.json.
        std::optional<LargeSizes> large;
        // The users are each other's chat contacts from the start, subscribed
        // both ways (a shared roster group of the chat server), as a PBX
        // that hands out its colleagues' rosters keeps them.
        bool colleaguesInRoster = false;
    };
    // Fails with a clear message when kChatPort is taken.
    static testsupport::Result<std::unique_ptr<LocalPbx>> start(const Options& options);
    static testsupport::Result<std::unique_ptr<LocalPbx>> start() { return start(Options{}); }

    // "localhost:PORT": what a user types as the server.
    std::string restHost() const;
    // The CA every server's certificate comes from.
    const std::filesystem::path& caFile() const { return ca_->caCertFile(); }
    // The CA variables a program started against this PBX needs.
    std::map<std::string, std::string> programEnvironment() const;
    // What a finished walkthrough of `user` leaves behind (seed it with
    // apptest::seedLoggedInHome).
    apptest::SeededLogin seededLogin(const LocalUser& user) const;
    // The account data a person types into the walkthrough.
    std::string accountText() const;

    testsupport::KamailioServer& kamailio() { return *kamailio_; }
    testsupport::ProsodyServer& prosody() { return *prosody_; }
    testsupport::RestTestServer& rest() { return *rest_; }
    // "METHOD path" of each request the routes did not answer (404), once
    // each, in the order they came: what routes.json lacks.
    std::vector<std::string> unroutedRequests();
    // The process ids of every server, for a later clean-up after a crash.
    std::vector<int> serverPids();
    // Reads the calls kamailio carried since the start and has each user's
    // call-history route answer them before the seeded entries; asked again
    // and again while the PBX runs. Fails when a route cannot be set.
    testsupport::Status recordCalls();
    // Publishes each user's presence at kamailio where it changed: closed
    // and "Offline" while unregistered, else open and "Ready", "Ringing" or
    // "On the phone" as its calls go (read by recordCalls). Asked as often.
    testsupport::Status publishPresence();

private:
    LocalPbx() = default;

    std::unique_ptr<testsupport::TestCa> ca_;
    std::unique_ptr<testsupport::KamailioServer> kamailio_;
    std::unique_ptr<testsupport::ProsodyServer> prosody_;
    std::unique_ptr<testsupport::RestTestServer> rest_;
    std::string seededHistory_ = "[]";
    std::shared_ptr<CallRecords> records_;
    std::map<std::string, std::string> publishedNotes_;  // number -> note
};

// The REST API's routes (routes.json) naming these ports; empty when the
// file cannot be read.
std::string localPbxRoutes(int sipPort, int restPort);

// Whether something on this machine holds `port` on loopback.
bool loopbackPortTaken(std::uint16_t port);

}  // namespace localpbx
