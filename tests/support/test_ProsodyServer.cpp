/*
 * Runs a Prosody server per test and drives it with Python XMPP clients started as child
 * processes, whose exit statuses and output the assertions look at. The three tests that use a
 * server go the same way: make a CA, start the server with it, register users, then start clients,
 * which sign in with those accounts. Sign-ins and disconnects are found by polling clientSessions,
 * because they reach the listing with a delay. The last test needs no server and feeds canned
 * listings to parseClientSessions.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

using namespace std::chrono_literals;

namespace {

// Runs one echo client from anna to ben and waits for its end. An error in the Result is a
// different thing from a non-zero exit status, so callers assert the Result before they read
// exitStatus. The CA file and ben's password are the two inputs that vary, which lets a caller
// break one thing at a time.
testsupport::Result<testsupport::ChildProcess::Finished> exchange(const testsupport::ProsodyServer& server,
                                                                  const std::filesystem::path& caFile,
                                                                  const std::string& receiverPassword) {
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    o.args = {testsupport::supportFile("xmpp_echo.py").string(), "--port", std::to_string(server.port()),
              "--ca", caFile.string(), "--from-jid", "anna@" + server.domain(), "--from-password", "pw-anna",
              "--to-jid", "ben@" + server.domain(), "--to-password", receiverPassword, "--timeout", "15"};
    // The script gets --timeout 15, well below the 30 s allowed here, so a stuck exchange can end
    // by itself with a status and a log before the run is cut off.
    return testsupport::ChildProcess::run(o, 30s);
}

TEST(ProsodyServer, TwoUsersExchangeAMessageOverVerifiedTlsOnly) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto server = testsupport::ProsodyServer::start(**ca);
    ASSERT_TRUE(server) << server.error();
    ASSERT_TRUE((*server)->registerUser("anna", "pw-anna"));
    ASSERT_TRUE((*server)->registerUser("ben", "pw-ben"));

    // The baseline: the right CA and password give status 0. The next two runs each change one
    // argument, so statuses 2 and 3 can be put down to that argument.
    auto ok = exchange(**server, (*server)->caFile(), "pw-ben");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->exitStatus, 0) << ok->process->logTail() << (*server)->logTail();

    auto wrongPassword = exchange(**server, (*server)->caFile(), "not-bens");
    ASSERT_TRUE(wrongPassword) << wrongPassword.error();
    EXPECT_EQ(wrongPassword->exitStatus, 2) << wrongPassword->process->logTail();

    // The password is right again, but this root did not sign the server's certificate. Status 3
    // instead of 2 tells a refused certificate from a refused login.
    auto foreignCa = exchange(**server, (*ca)->foreignCaCertFile(), "pw-ben");
    ASSERT_TRUE(foreignCa) << foreignCa.error();
    EXPECT_EQ(foreignCa->exitStatus, 3) << foreignCa->process->logTail();

    // Names that are not plain never reach prosodyctl's command line.
    EXPECT_FALSE((*server)->registerUser("", "pw"));
    EXPECT_FALSE((*server)->registerUser("x@evil", "pw"));
    EXPECT_FALSE((*server)->registerUser("--help", "pw"));
    // The name is a plain one here; the empty password is what gets refused.
    EXPECT_FALSE((*server)->registerUser("ok", ""));
}

// The admin shell lists a signed-in client under its user, not under
// another, and no longer once its connection is gone.
TEST(ProsodyServer, ListsTheClientSessionsOfAUser) {
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto server = testsupport::ProsodyServer::start(**ca);
    ASSERT_TRUE(server) << server.error();
    auto& prosody = **server;
    ASSERT_TRUE(prosody.registerUser("anna", "pw-anna"));
    // Asked before any client signs in: a user without sessions is a successful result holding an
    // empty list, not an error.
    auto none = prosody.clientSessions("anna");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    // A client that stays signed in until its time-out (it waits for a
    // message nobody sends).
    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    // The resource "desk one" holds a blank, so the listing has to give back the whole address and
    // not stop at the first space.
    o.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody.port()),
              "--ca", prosody.caFile().string(), "--jid", "anna@" + prosody.domain() + "/desk one", "--password",
              "pw-anna", "--expect", "1", "--expect-from", "nobody@" + prosody.domain(), "--timeout", "20"};
    auto peer = testsupport::ChildProcess::spawn(o);
    ASSERT_TRUE(peer) << peer.error();
    // Polls until the listing satisfies wanted, with up to 50 tries 100 ms apart, so about 5 s
    // plus the time of the calls. A failed listing counts as "not yet" and is tried again. It asks
    // for ANNA while the account is anna, so finding the session also shows that case does not
    // matter.
    const auto listedWithin = [&](auto wanted) {
        for (int i = 0; i < 50; ++i) {
            auto sessions = prosody.clientSessions("ANNA");
            if (sessions && wanted(*sessions)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    ASSERT_TRUE(listedWithin([&](const auto& sessions) {
        return sessions.size() == 1 && sessions[0].jid == "anna@" + prosody.domain() + "/desk one" &&
               !sessions[0].hibernating;
    })) << (*peer)->logTail() << prosody.logTail();
    // "ann" is the beginning of "anna": the empty list shows that the whole user name is compared.
    auto others = prosody.clientSessions("ann");
    ASSERT_TRUE(others) << others.error();
    EXPECT_TRUE(others->empty());
    // Without a user the listing covers all of them; anna's client is the one signed in, so the
    // count is 1.
    auto everybody = prosody.clientSessions();
    ASSERT_TRUE(everybody) << everybody.error();
    EXPECT_EQ(everybody->size(), 1u);

    (*peer)->stop();
    // Uses the same poll, as the server may take a moment to drop the session. A failed listing
    // does not satisfy it, so an error cannot pass for an empty list.
    EXPECT_TRUE(listedWithin([](const auto& sessions) { return sessions.empty(); })) << prosody.logTail();

    // With the server stopped the call must give an error, since an empty list would read as
    // nobody being signed in.
    prosody.stopServing();
    EXPECT_FALSE(prosody.clientSessions("anna"));
}

// The chat peer that only sends ends by dropping its connection; a burst the
// server fell behind on once lost its tail there (a program case counted 1843
// of 2000 messages). Paused while the burst is on its way, the server still
// hands every message to the receiver.
TEST(ProsodyServer, ABurstToAServerThatFallsBehindReachesTheReceiverWhole) {
    // With 4000 characters of filler in each body, the burst comes to about 8 MB.
    constexpr int kMessages = 2000;
    auto ca = testsupport::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    auto server = testsupport::ProsodyServer::start(**ca);
    ASSERT_TRUE(server) << server.error();
    auto& prosody = **server;
    ASSERT_TRUE(prosody.registerUser("anna", "pw-anna"));
    ASSERT_TRUE(prosody.registerUser("ben", "pw-ben"));
    // Puts the connection arguments first and appends those of the role. It returns the process
    // while it still runs, because receiver and sender must overlap.
    const auto peer = [&](std::vector<std::string> args) {
        testsupport::ChildProcess::Options o;
        o.program = testsupport::python3().string();
        o.args = {testsupport::supportFile("xmpp_chat_peer.py").string(), "--port", std::to_string(prosody.port()),
                  "--ca", prosody.caFile().string(), "--timeout", "60"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        return testsupport::ChildProcess::spawn(o);
    };
    auto receiver = peer({"--jid", "ben@localhost/r", "--password", "pw-ben", "--expect", std::to_string(kMessages),
                          "--expect-from", "anna@localhost"});
    ASSERT_TRUE(receiver) << receiver.error();
    bool listed = false;
    // The receiver has to be signed in before the burst starts. This waits up to 100 times 100 ms,
    // about 10 s; a failed listing leaves listed false and is retried.
    for (int i = 0; i < 100 && !listed; ++i) {
        auto sessions = prosody.clientSessions("ben");
        listed = sessions && sessions->size() == 1;
        if (!listed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listed) << (*receiver)->logTail() << prosody.logTail();
    // Large enough that most of the burst waits in the sender, not in the
    // system's socket buffers, while the server does not read.
    auto sender = peer({"--jid", "anna@localhost/s", "--password", "pw-anna", "--repeat", std::to_string(kMessages),
                        "--stanza", "<message to='ben@localhost' type='chat' id='b-{n}'><body>{n} " +
                                        std::string(4000, 'x') + "</body></message>"});
    ASSERT_TRUE(sender) << sender.error();
    // Takes each newline in the receiver's output so far as one message. It times the pause below
    // and fills in the failure text.
    const auto received = [&] {
        const auto text = (*receiver)->stdoutText();
        return std::count(text.begin(), text.end(), '\n');
    };
    const auto started = std::chrono::steady_clock::now();
    // Waits for the first message to arrive, so that the pause falls into the burst and not ahead
    // of it. The loop also ends once the sender has exited or 30 s have passed, and it polls every
    // 2 ms to leave as much of the burst as possible for the pause.
    while (received() == 0 && (*sender)->isRunning() && std::chrono::steady_clock::now() - started < 30s)
        std::this_thread::sleep_for(2ms);
    const pid_t group = prosody.process().pid();
    // A negative pid signals a whole process group, so processes the server started in it freeze
    // as well. This relies on the server leading its own group, whose id is then its pid. SIGCONT
    // must go to the same group, or the server stays frozen.
    ASSERT_EQ(::kill(-group, SIGSTOP), 0);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(::kill(-group, SIGCONT), 0);

    const auto sent = (*sender)->waitForExit(60s);
    ASSERT_TRUE(sent) << (*sender)->logTail();
    EXPECT_EQ(*sent, 0) << (*sender)->logTail();
    const auto whole = (*receiver)->waitForExit(60s);
    ASSERT_TRUE(whole) << (*receiver)->logTail(3);
    // The receiver was told to expect kMessages, so its status 0 stands for the full count.
    EXPECT_EQ(*whole, 0) << "received " << received() << " of " << kMessages << "\n"
                         << (*receiver)->logTail(1) << prosody.logTail(5);
}

// Each row gives raw output and the user asked for, with the sessions or the error expected from
// them. Text ahead of the header is skipped; from there on the rows must be known ones and an OK
// line must close the list.
TEST(ProsodyServer, SessionListingIsReadLineByLine) {
    using Server = testsupport::ProsodyServer;
    const std::string header = "SM          | Session JID                 \n";
    // The second line holds a | as well, so a parser that split every line there would take this
    // text for a session row.
    const std::string notice = "Prosody was unable to find lua-unbound\n  Debian/Ubuntu | sudo apt install x\n";
    const struct {
        const char* name;
        std::string output;
        std::string user;
        // Address and hibernating flag. In the row with two users, asking for anna keeps two of
        // three lines: "anna@localhost/a | b", where the second | belongs to the address, and
        // "Anna@localhost/old", matched without regard to case. The line of ben is left out.
        std::vector<std::pair<std::string, bool>> sessions;  // empty with ok false: an error
        // False where the output must be refused as a whole instead of being read in part, for
        // example when the closing OK line is absent or when 5 << 20 blanks, 5 MiB, pad it out.
        bool ok;
    } cases[] = {
        {"none", notice + header + "OK: 0 c2s sessions shown\n", "anna", {}, true},
        {"two users, one asked for",
         header + "yes         | anna@localhost/a | b   \nno          | ben@localhost/x\n"
                  "hibernating | Anna@localhost/old\nOK: 3 c2s sessions shown\n",
         "anna", {{"anna@localhost/a | b", false}, {"Anna@localhost/old", true}}, true},
        {"not signed in yet", header + "no          | \nOK: 1 c2s sessions shown\n", "", {}, true},
        {"no listing", notice + "** Unable to connect to server\n", "anna", {}, false},
        {"no end", header + "yes         | anna@localhost/a\n", "anna", {}, false},
        {"foreign line", header + "something else\nOK: 0\n", "anna", {}, false},
        {"unknown state", header + "maybe       | anna@localhost/a\nOK: 1\n", "anna", {}, false},
        {"cut address", header + "yes         | " + std::string(400, 'a') + "\nOK: 1\n", "", {}, false},
        {"too large", header + std::string(5u << 20, ' ') + "\nOK: 0\n", "", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = Server::parseClientSessions(c.output, c.user);
        ASSERT_EQ(parsed.ok(), c.ok) << parsed.error();
        if (!c.ok) continue;
        // This has to be an ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(parsed->size(), c.sessions.size());
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            EXPECT_EQ((*parsed)[i].jid, c.sessions[i].first);
            EXPECT_EQ((*parsed)[i].hibernating, c.sessions[i].second);
        }
    }
}

}  // namespace
