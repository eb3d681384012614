// The XMPP client against a real prosody (STARTTLS required, test CA) and a
// foreign slixmpp client: start results, verified TLS, carbons, archive
// query, PEP node creation, disco, roster and presence, reconnects, the
// heartbeat when the server stops answering, and what reaches the log.
//
// The client is process-wide, so the cases run one after another in this
// process and each ends with stopClient(true).
#include <gtest/gtest.h>
#include <malloc.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "XmppTestSupport.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/XmppConstants.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/SupportFiles.h"
#include "testsupport/TestCa.h"

using namespace duzi;
using namespace std::chrono_literals;
using xmpptest::isHealth;

namespace {

using xmpptest::peers;

// The debug level is needed because two cases look for login attempts in prosody's log: one
// expects to find them, the other expects none.
xmpptest::ProsodyEnvironment* makeEnvironment()
{
    testsupport::ProsodyServer::Options options;
    options.logLevel = "debug";
    return new xmpptest::ProsodyEnvironment({"anna", "peer", "ben"}, options);
}

// Registration happens while statics are initialised, and gtest deletes the environment at the
// end. The server is shared, so rosters, PEP nodes and the log carry over from one case to the
// next.
const auto* const environment = ::testing::AddGlobalTestEnvironment(makeEnvironment());

std::string jidOf(const std::string& user)
{
    return user + "@" + peers().server->domain();
}

// Uses the steady clock, so a change of the wall clock during a run cannot upset the time limits.
int64_t millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Returns everything logged since the server started, not just the part belonging to the current
// case. Cases take a copy first and compare through prosodyLogSince.
std::string prosodyLog()
{
    return peers().server->process().stdoutText() + peers().server->process().stderrText();
}

// What prosody logged since `before`.
std::string prosodyLogSince(const std::string& before)
{
    const std::string now = prosodyLog();
    // The clamp keeps substr from throwing out_of_range should the new text be shorter than the
    // old one; the result is then empty.
    return now.substr(std::min(before.size(), now.size()));
}

// Configures the client but leaves the start to the case, so that a case can first choose another
// password, port, CA or heartbeat. The client reports to transport, which is therefore declared
// first and destroyed last.
struct Client : ::testing::Test {
    xmpptest::RecordingTransport transport;
    std::unique_ptr<ChatMainImpl> client = std::make_unique<ChatMainImpl>(&transport);

    void SetUp() override
    {
        ASSERT_TRUE(peers().server) << "prosody did not start";
        ASSERT_TRUE(client->configureHeartbeatMonitor(1000, 60, 3));
        configure(*client, peers().server->port(), "anna", "pw-anna");
    }
    void TearDown() override { client->stopClient(true); }

    // Takes the client, port and user as arguments so a case can aim at another listener or
    // server. It also sets the CA file back to the shared server's, so a case that wants a
    // different one must set it after this call.
    static void configure(ChatMainImpl& c, uint16_t port, const std::string& user, const std::string& password)
    {
        c.setJidName(jidOf(user) + "/desk", password);
        c.setServerName(peers().server->host());
        c.setPortNumber(port);
        c.setTrustedCaFile(peers().server->caFile().string());
    }

    // Gives a null json when no matching report arrives in time, which is why callers test
    // is_null. Reports recorded earlier count too, so a case waiting for a repeated report clears
    // the transport first.
    nlohmann::json waitHealth(int code, const std::string& reason = std::string(),
                              std::chrono::milliseconds timeout = 15s)
    {
        return transport.waitFor([&](const nlohmann::json& j) { return isHealth(j, code, reason); }, timeout);
    }
};

} // namespace

TEST_F(Client, StartsOverVerifiedTlsWithCarbonsAndStops)
{
    ASSERT_EQ(SUCCESS, client->startClient());
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.").is_null());
    // Being connected is no exception: the second call is refused at once and leaves the running
    // connection alone, as the queries below show.
    EXPECT_EQ(XMPP_START_CLIENT_WRONG, client->startClient()) << "a start needs a stop with join first";

    EXPECT_TRUE(client->queryMessages(0));

    auto serverFeatures = client->getDiscoInfo(peers().server->domain());
    ASSERT_TRUE(serverFeatures);
    EXPECT_NE(serverFeatures->end(), std::find(serverFeatures->begin(), serverFeatures->end(), "urn:xmpp:carbons:2"));
    // The own full JID: answered by this client itself.
    auto ownFeatures = client->getDiscoInfo(client->getJidName());
    ASSERT_TRUE(ownFeatures);
    for (const auto& feature : {OMEMO_DEVICE_LIST_NS, OMEMO_DEVICE_LIST_NOTIFY_NS, OMEMO_BUNDLE_NS}) {
        EXPECT_NE(ownFeatures->end(), std::find(ownFeatures->begin(), ownFeatures->end(), feature)) << feature;
    }

    // A null result means success; otherwise the server's stanza error comes back. The node stays
    // on anna's account, so its name must not be used by an earlier case, or this first creation
    // would already conflict.
    EXPECT_EQ(nullptr, client->createConfigurePepNode("duzi.test.node"));
    auto again = client->createConfigurePepNode("duzi.test.node");
    ASSERT_TRUE(again);
    EXPECT_EQ(gloox::StanzaErrorTypeCancel, again->type());
    EXPECT_EQ(gloox::StanzaErrorConflict, again->error());
    // The own PEP nodes, from the bare form of the full JID given.
    auto nodes = client->getDiscoItems(client->getJidName());
    ASSERT_TRUE(nodes);
    EXPECT_NE(nodes->end(), std::find(nodes->begin(), nodes->end(), "duzi.test.node"));

    const auto stopStart = std::chrono::steady_clock::now();
    client->stopClient(true);
    EXPECT_LT(millisSince(stopStart), 1500) << "within about one receive time-out";
    // A stop ends in DONT_CONNECT, while disconnectClient ends in DISCONNECTED, from which
    // reConnectClient works.
    EXPECT_EQ(ChatMain::DONT_CONNECT, client->getServerConnectionState());
    EXPECT_EQ(1, transport.countHealth(HEALTH_CODE_XMPP_DISCONNECT_DONE, "XMPP: Requested disconnect done."));
    EXPECT_TRUE(client->getRosterListNames()->empty());
    EXPECT_EQ(NOT_INITIALIZED, client->processReceivedRawXml("<presence/>"));
    // A disconnect that was asked for has its own code, checked above, and must not also be
    // reported as an unexpected one.
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_DISCONNECTED));
}

TEST_F(Client, WrongPasswordIsAnAuthenticationFailure)
{
    configure(*client, peers().server->port(), "anna", "not-annas");
    // The log is cumulative and earlier cases have logged in successfully, so only the text added
    // after this point says anything about this attempt.
    const std::string before = prosodyLog();
    EXPECT_EQ(XMPP_AUTH_FAILED, client->startClient());
    // This also backs up the foreign CA case: its claim that no login was tried rests on a log
    // that would have shown one.
    EXPECT_NE(std::string::npos, prosodyLogSince(before).find("xmpp-sasl")) << "prosody logs login attempts";
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_AUTH_FAILED, "XMPP: authentication failed.").is_null());
    EXPECT_EQ(ChatMain::DONT_CONNECT, client->getServerConnectionState());
    // A failed start counts as a start too: until a stop with join has run, the next one is
    // refused, even with the right password.
    EXPECT_EQ(XMPP_START_CLIENT_WRONG, client->startClient());
    client->stopClient(true);
    configure(*client, peers().server->port(), "anna", "pw-anna");
    EXPECT_EQ(SUCCESS, client->startClient()) << "a stop with join allows the next start";
}

TEST_F(Client, ForeignCaFailsBeforeAnyLogin)
{
    const std::string before = prosodyLog();
    // The server's certificate comes from the test CA while the client now trusts a different one,
    // so the connection must fail in the TLS step, before any password leaves the client.
    client->setTrustedCaFile(peers().ca->foreignCaCertFile().string());
    EXPECT_EQ(XMPP_CONNECTION_FAILED, client->startClient());
    EXPECT_EQ(ChatMain::DONT_CONNECT, client->getServerConnectionState());
    client->stopClient(true);
    // The absence of a log line cannot be waited for, so the server gets a moment to write
    // whatever it would have written.
    std::this_thread::sleep_for(200ms);
    const std::string added = prosodyLogSince(before);
    EXPECT_EQ(std::string::npos, added.find("xmpp-sasl")) << added;
    EXPECT_EQ(std::string::npos, added.find("Authenticated as")) << added;
    // Confirms the reason for the failure; a refused port would give the same start result.
    EXPECT_GT(xmpptest::LogCapture::count("is not signed by a trusted authority"), 0);

    // Without a CA file the system store is trusted, which does not know the
    // test CA.
    client->setTrustedCaFile("");
    EXPECT_EQ(XMPP_CONNECTION_FAILED, client->startClient());
}

TEST_F(Client, StartIsReleasedWhenStoppedBeforeAnOutcome)
{
    // A listener that accepts and never answers keeps the login pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so the kernel picks a free one; getsockname reads
    // it back for the client's configuration.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // The test never calls accept. The kernel completes the TCP handshake for connections in the
    // backlog by itself, so the client gets connected and then waits for a greeting that does not
    // come.
    ASSERT_EQ(0, ::listen(listener, 4));
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    configure(*client, ntohs(address.sin_port), "anna", "pw-anna");

    // startClient blocks until the login has an outcome, so it runs on a second thread while this
    // one watches the state and stops it.
    auto started = std::async(std::launch::async, [this] { return client->startClient(); });
    while (client->getServerConnectionState() != ChatMain::CONNECTING) {
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(client->queryMessages(0)) << "refused while connecting";
    EXPECT_EQ(nullptr, client->getDiscoInfo(peers().server->domain()));
    client->stopClient(false);
    ASSERT_EQ(std::future_status::ready, started.wait_for(5s));
    // A start cut short by a stop returns a different code from one that ran out of time, which is
    // XMPP_CONNECTION_FAILED further down.
    EXPECT_EQ(XMPP_DISCONNECTED, started.get());
    EXPECT_EQ(XMPP_START_CLIENT_WRONG, client->startClient()) << "a stop without join keeps the thread marked";
    client->stopClient(true);

    // Without anybody stopping it, the start gives up after the request
    // time-out.
    client->setRequestTimeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(XMPP_CONNECTION_FAILED, client->startClient());
    // The limit of 3000 ms is generous next to the time-out of 300 ms; it shows that the
    // configured value is used without failing on a slow machine.
    EXPECT_LT(millisSince(start), 3000);
    EXPECT_EQ(ChatMain::DONT_CONNECT, client->getServerConnectionState());
    ::close(listener);
}

TEST_F(Client, ServerWithoutCarbonsCannotBeUsed)
{
    testsupport::ProsodyServer::Options options;
    options.withoutModules = {"carbons"};
    // A second server for this case alone. It gets the same CA but has its own accounts, so anna
    // has to be registered again.
    auto plain = testsupport::ProsodyServer::start(*peers().ca, options);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE((*plain)->registerUser("anna", "pw-anna"));
    configure(*client, (*plain)->port(), "anna", "pw-anna");
    // Has to follow configure, which has just set the shared server's file.
    client->setTrustedCaFile((*plain)->caFile().string());
    // The login itself works here. The client still treats the missing feature as a failed start
    // and drops the connection, because without carbons it would miss messages handled by the
    // user's other devices.
    EXPECT_EQ(XMPP_NO_CARBON_COPY, client->startClient());
    EXPECT_EQ(ChatMain::DONT_CONNECT, client->getServerConnectionState());
    EXPECT_FALSE(waitHealth(HEALTH_CODE_CARBON_COPY, "Enable carbon copy failed.").is_null());
    client->stopClient(true);
}

TEST_F(Client, RosterSubscriptionAndPresenceWithAForeignClient)
{
    // Shared with the receive thread, which may still notify after this
    // body has ended.
    struct Probe {
        std::promise<bool> refused;
        bool asked = false;
    };
    // The promise can be set once; a second set_value would throw. The asked flag limits the probe
    // to the first presence, however many follow.
    auto probe = std::make_shared<Probe>();
    ChatMainImpl* self = client.get();
    transport.onNotify = [probe, self](const std::string& data) {
        if (!probe->asked && data.find("\"st_pres\"") != std::string::npos) {
            probe->asked = true;
            const auto start = std::chrono::steady_clock::now();
            // Both calls wait for answers that the receive thread itself has to read, so waiting
            // on that thread could never end well. They must return null at once, and the limit of
            // 500 ms tells a refusal from a time-out.
            const bool refused = self->getDiscoInfo(peers().server->domain()) == nullptr &&
                                 self->getRosterItem(jidOf("peer")) == nullptr;
            probe->refused.set_value(refused && millisSince(start) < 500);
        }
    };
    ASSERT_EQ(SUCCESS, client->startClient());
    EXPECT_FALSE(transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_ROSTER_LIST); }).is_null());

    testsupport::ChildProcess::Options o;
    o.program = testsupport::python3().string();
    // The resource ends in "_lim0" so that the checks below can see the client cut that suffix
    // off: "/phone_lim0" has to be reported as "/phone".
    o.args = {testsupport::supportFile("xmpp_subscriber.py").string(), "--port",
              std::to_string(peers().server->port()), "--ca", peers().server->caFile().string(), "--jid",
              jidOf("peer") + "/phone_lim0", "--password", "pw-peer", "--target", jidOf("anna"), "--message",
              "hello anna", "--status", "around", "--caps-node", "https://slixmpp.example/test", "--caps-ver",
              "QgayPKawpkPSDYmwT/WM94uAlu0=", "--timeout", "30"};
    auto peer = testsupport::ChildProcess::spawn(o);
    ASSERT_TRUE(peer) << peer.error();

    auto request = transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_SUBS_REQUEST); });
    ASSERT_FALSE(request.is_null()) << (*peer)->logTail();
    EXPECT_EQ(jidOf("peer"), request[ST_SUBS_REQUEST][ADDRESS]);
    // The server stamps subscription requests with the bare JID.
    EXPECT_EQ(jidOf("peer"), request[ST_SUBS_REQUEST][ADDRESS_FULL]);
    EXPECT_EQ("hello anna", request[ST_SUBS_REQUEST][SUBS_MSG]);

    // First lets the peer see anna, then asks for the other direction. Both are needed for the
    // "both" state that the end of this case expects.
    client->ackSubscriptionRequest(jidOf("peer"), true);
    client->subscribeToRoster(jidOf("peer"), "Peer", nullptr, "hello peer");

    auto fromPeer = [](const nlohmann::json& j) {
        return j.contains(ST_PRESENCE) && j[ST_PRESENCE][ADDRESS] == jidOf("peer");
    };
    // Presences from the peer without capability data may come as well, so the filter asks for the
    // node field instead of taking the first one.
    auto withCaps = transport.waitFor(
        [&](const nlohmann::json& j) { return fromPeer(j) && j[ST_PRESENCE].contains(ST_PRESENCE_NODE); });
    ASSERT_FALSE(withCaps.is_null()) << (*peer)->logTail();
    EXPECT_EQ(std::string("https://slixmpp.example/test"), withCaps[ST_PRESENCE][ST_PRESENCE_NODE]);
    EXPECT_EQ(std::string("QgayPKawpkPSDYmwT/WM94uAlu0="), withCaps[ST_PRESENCE][ST_PRESENCE_VER]);
    EXPECT_EQ(jidOf("peer") + "/phone", withCaps[ST_PRESENCE][ADDRESS_FULL]) << "without the limited-mode suffix";
    EXPECT_EQ("around", withCaps[ST_PRESENCE][STATUS]);
    // 5 is gloox's value for an unavailable presence, sent when the peer signs off.
    auto gone = transport.waitFor(
        [&](const nlohmann::json& j) { return fromPeer(j) && j[ST_PRESENCE][ST_PRESENCE_TYPE] == 5; });
    ASSERT_FALSE(gone.is_null());
    EXPECT_FALSE(gone[ST_PRESENCE].contains(ST_PRESENCE_NODE));
    EXPECT_EQ(0, (*peer)->waitForExit(30s).value_or(-1)) << (*peer)->logTail();

    auto refused = probe->refused.get_future();
    ASSERT_EQ(std::future_status::ready, refused.wait_for(1s));
    EXPECT_TRUE(refused.get()) << "blocking operations refuse on the receive thread";

    // Both subscriptions are in place once the peer has answered ours.
    std::string item;
    for (int i = 0; i < 100; ++i) {
        auto text = client->getRosterItem(jidOf("peer"));
        item = text ? *text : "";
        // 8 is gloox's value for a subscription in both directions. A missing item is parsed as
        // "{}" and yields -1, so the loop keeps trying, for about 5 seconds in total.
        if (nlohmann::json::parse(item.empty() ? "{}" : item).value(SUBS_TYPE, -1) == 8) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    auto itemJson = nlohmann::json::parse(item.empty() ? "{}" : item);
    EXPECT_EQ(8, itemJson.value(SUBS_TYPE, -1)) << item;
    EXPECT_EQ("Peer", itemJson.value(SUBS_NAME, std::string()));
    auto names = client->getRosterListNames();
    // Expects the peer to be the only contact. The roster lives on the shared server, so a case
    // that adds entries to anna's account has to come after this one.
    ASSERT_EQ(1u, names->size());
    EXPECT_EQ(jidOf("peer"), *names->front());

    // At the next login the roster list carries "both".
    client->stopClient(true);
    // Drops the roster list of the first login, which was sent before the subscriptions and would
    // otherwise be found by the wait below.
    transport.clear();
    ASSERT_EQ(SUCCESS, client->startClient());
    auto list = transport.waitFor([](const nlohmann::json& j) { return j.contains(ST_ROSTER_LIST); });
    ASSERT_FALSE(list.is_null());
    const auto& data = list[ST_ROSTER_LIST][SUBS_ROSTER_DATA];
    ASSERT_EQ(1u, data.size()) << list.dump();
    EXPECT_EQ(jidOf("peer"), data[0][ADDRESS]);
    EXPECT_EQ(8, data[0][SUBS_TYPE]);
    EXPECT_EQ(nlohmann::json::array(), data[0][SUBS_GROUP]);
}

TEST_F(Client, RawXmlIsDispatchedOnTheCallingThread)
{
    ASSERT_EQ(SUCCESS, client->startClient());
    EXPECT_EQ(SUCCESS, client->checkAndSetOwnRosterEntry());
    const std::string own = jidOf("anna");
    // Eve is not among the registered users, so prosody has no traffic about her and a note with
    // her address can be traced to the raw XML.
    const std::string eve = jidOf("eve");
    // The server's own traffic arrives meanwhile on the receive thread; only
    // what names eve comes from the raw XML.
    struct Seen {
        std::mutex lock;
        std::vector<std::pair<std::string, std::thread::id>> notes;
    };
    auto seen = std::make_shared<Seen>();
    transport.onNotify = [seen](const std::string& data) {
        std::lock_guard<std::mutex> guard(seen->lock);
        seen->notes.emplace_back(data, std::this_thread::get_id());
    };
    // Copies the matching notes under the lock, so the checks work on a snapshot while the receive
    // thread may go on adding. Notes pile up over the case: the subscription request is index 0
    // and the presence index 1.
    auto aboutEve = [&] {
        std::lock_guard<std::mutex> guard(seen->lock);
        std::vector<std::pair<nlohmann::json, std::thread::id>> out;
        for (const auto& [data, thread] : seen->notes) {
            if (data.find(eve) != std::string::npos) {
                out.emplace_back(nlohmann::json::parse(data), thread);
            }
        }
        return out;
    };
    auto subscriptionRequests = [&] {
        std::lock_guard<std::mutex> guard(seen->lock);
        return std::count_if(seen->notes.begin(), seen->notes.end(),
                             [](const auto& note) { return note.first.find(ST_SUBS_REQUEST) != std::string::npos; });
    };

    // The own self subscription is accepted without asking the application.
    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<presence from='" + own + "' to='" + own +
                                                     "/desk' type='subscribe'/>"));
    // Counts requests from any sender. No wait is needed, because the raw XML is handled before
    // the call returns.
    EXPECT_EQ(0, subscriptionRequests());

    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<presence from='" + eve + "/tab_lim0' to='" + own +
                                                     "/desk' type='subscribe'><status>hi</status></presence>"));
    auto notes = aboutEve();
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(std::this_thread::get_id(), notes[0].second);
    // Comparing parsed json ignores the order of the keys but fails on an extra or missing one.
    // The sender "/tab_lim0" must show up as "/tab" in the full address and without a resource in
    // the short one.
    EXPECT_EQ(notes[0].first, nlohmann::json::parse(R"({"st_s_r":{"address":")" + eve + R"(","address_full":")" +
                                                    eve + R"(/tab","subs_msg":"hi"}})"));

    ASSERT_EQ(SUCCESS, client->processReceivedRawXml("<presence from='" + eve + "/tab' to='" + own +
                                                     "/desk'><show>dnd</show><status>busy</status></presence>"));
    notes = aboutEve();
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(std::this_thread::get_id(), notes[1].second);
    // The dnd presence becomes type 3, gloox's value for "do not disturb". The stanza had no
    // capability data, so the node and version fields must be absent.
    EXPECT_EQ(notes[1].first, nlohmann::json::parse(R"({"st_pres":{"address":")" + eve + R"(","address_full":")" +
                                                    eve + R"(/tab","st_pr_type":3,"status":"busy"}})"));
}

TEST_F(Client, DisconnectAndReconnectKeepOrRenewTheVerifiedConnection)
{
    ASSERT_TRUE(client->configureHeartbeatMonitor(1500, 60, 3));
    // The captured log spans the whole process, so the case counts from here. One more line means
    // one more verified connection, which tells a kept connection from a new one.
    const int tlsBefore = xmpptest::LogCapture::count("onTLSConnect status: 0");
    ASSERT_EQ(SUCCESS, client->startClient());
    EXPECT_EQ(tlsBefore + 1, xmpptest::LogCapture::count("onTLSConnect status: 0"));

    // Within one receive time-out: the open connection is kept.
    client->disconnectClient();
    client->reConnectClient();
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected (fast).", 10s).is_null());
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    // The quick reconnect overtook the pending disconnect, so no disconnect may have been
    // reported; "(fast)" in the reason above names this path.
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_DISCONNECT_DONE));

    // Later: closed, then a new connection, verified again.
    client->disconnectClient();
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_DISCONNECT_DONE, "XMPP: Requested disconnect done.", 10s).is_null());
    EXPECT_EQ(ChatMain::DISCONNECTED, client->getServerConnectionState());
    client->disconnectClient();  // nothing to do
    // The report of the first start has the same code and reason as the one awaited next and would
    // satisfy the wait too early.
    transport.clear();
    client->reConnectClient();
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.", 10s).is_null());
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    EXPECT_EQ(tlsBefore + 2, xmpptest::LogCapture::count("onTLSConnect status: 0"));
    EXPECT_TRUE(client->queryMessages(0));

    const auto stopStart = std::chrono::steady_clock::now();
    client->stopClient(true);
    EXPECT_LT(millisSince(stopStart), 2000) << "within about one receive time-out";
    ASSERT_TRUE(client->configureHeartbeatMonitor(1000, 60, 3));
}

// Each connection's TLS layer trusts the system's store as well as the test
// CA: parsed for every connection, and kept once more after each close, it
// grew the heap by megabytes a reconnect.
TEST_F(Client, ReconnectsDoNotGrowTheHeap)
{
    ASSERT_EQ(SUCCESS, client->startClient());
    // An ASSERT inside the lambda returns from the lambda only, not from the case, though the
    // failure is still recorded.
    auto reconnect = [&] {
        client->disconnectClient();
        ASSERT_FALSE(waitHealth(HEALTH_CODE_XMPP_DISCONNECT_DONE, "XMPP: Requested disconnect done.", 10s).is_null());
        transport.clear();
        client->reConnectClient();
        ASSERT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.", 10s).is_null());
    };
    // One reconnect before the first measurement keeps one-time allocations, such as caches filled
    // on the first pass, out of the comparison.
    reconnect();
    // uordblks counts the bytes malloc has handed out and not got back, so memory that was freed
    // but kept by the allocator does not look like growth.
    const std::size_t before = mallinfo2().uordblks;
    for (int round = 0; round < 4; ++round) reconnect();
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    // Four reconnects share a budget of 1 MiB, so 256 KiB each on average. The message is built
    // only on failure, when after is the larger number, so the unsigned subtraction cannot wrap.
    EXPECT_LT(after, before + 1024 * 1024) << "four reconnects kept " << (after - before) / 1024 << " KiB more";
    client->stopClient(true);
}

// The system's trust store, parsed, is megabytes of heap; a connected client
// has verified the server and keeps none of it.
TEST_F(Client, AConnectedClientKeepsNoParsedTrustStore)
{
    const std::size_t before = mallinfo2().uordblks;
    ASSERT_EQ(SUCCESS, client->startClient());
    // Fatal on purpose: a client that failed to connect could pass the memory check without having
    // shown anything.
    ASSERT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 1024 * 1024) << "connecting kept " << (after - before) / 1024 << " KiB";
    client->stopClient(true);
}

// The server drops the connection (another login takes its resource): the
// unexpected disconnect is reported once the state allows a reconnect, so
// one asked for on hearing the report (here at once, on the receive
// thread) is served rather than undone.
TEST_F(Client, ReconnectAskedForOnAnUnexpectedDisconnectIsServed)
{
    // Atomic because the receive thread changes it while the test body reads it, and shared so
    // that a late callback still finds it alive.
    auto asked = std::make_shared<std::atomic<int>>(0);
    ChatMainImpl* self = client.get();
    transport.onNotify = [asked, self](const std::string& data) {
        // The count goes up for matching reports only, since && stops at the first false operand.
        // Just the first one asks for a reconnect; a second would still be counted and would fail
        // the check for exactly 1 below.
        if (data.find(std::to_string(HEALTH_CODE_XMPP_DISCONNECTED)) != std::string::npos && (*asked)++ == 0) {
            self->reConnectClient();
        }
    };
    ASSERT_EQ(SUCCESS, client->startClient());
    transport.clear();
    // Signs in with the very same full address, "/desk" included, which makes the server end the
    // client's session. The reconnect then claims the resource back from this peer.
    auto taker = xmpptest::startChatPeer(jidOf("anna") + "/desk", "pw-anna", {});
    ASSERT_TRUE(taker);
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_DISCONNECTED).is_null()) << taker->logTail();
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.").is_null());
    EXPECT_EQ(1, asked->load());
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (client->getServerConnectionState() != ChatMain::CONNECTED && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    (void)taker->waitForExit(20s);
}

TEST_F(Client, HeartbeatDeclaresAStoppedServerDeadOnce)
{
    // Much tighter values than in the other cases, so that a dead server is noticed within
    // seconds. They are set before the start.
    ASSERT_TRUE(client->configureHeartbeatMonitor(500, 1, 2));
    ASSERT_EQ(SUCCESS, client->startClient());
    // Answered pings keep the connection.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_HEARTBEAT));
    ASSERT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    const int pid = peers().server->process().pid();
    // SIGSTOP freezes the process but leaves its sockets to the kernel, which keeps the TCP
    // connection open. The client sees no socket error, so unanswered pings are the only sign.
    ASSERT_EQ(0, ::kill(pid, SIGSTOP));
    const auto stopped = std::chrono::steady_clock::now();
    // Sent after the freeze, so no answer can come. It waits on its own thread and must be
    // released by the heartbeat failure instead of sitting out its own time-out.
    auto waiting = std::async(std::launch::async, [this] { return client->getDiscoInfo(peers().server->domain()); });

    auto failure = waitHealth(HEALTH_CODE_XMPP_HEARTBEAT, "XMPP server heartbeat failure, server disconnected.", 20s);
    ASSERT_FALSE(failure.is_null());
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
    EXPECT_EQ(nullptr, waiting.get()) << "the waiting request is aborted";
    EXPECT_LT(millisSince(stopped), 15000) << "well before the request time-out";
    std::this_thread::sleep_for(1500ms);
    // After another 1.5 seconds the state is still DISCONNECTED and the failure was reported once:
    // the client neither repeats the report nor reconnects unasked.
    EXPECT_EQ(ChatMain::DISCONNECTED, client->getServerConnectionState());
    EXPECT_EQ(1, transport.countHealth(HEALTH_CODE_XMPP_HEARTBEAT));
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_DISCONNECTED));

    // The server is shared with the cases that follow and must be woken before the reconnect,
    // which needs it to answer.
    ASSERT_EQ(0, ::kill(pid, SIGCONT));
    transport.clear();
    client->reConnectClient();
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.", 20s).is_null());
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    client->stopClient(true);
    ASSERT_TRUE(client->configureHeartbeatMonitor(1000, 60, 3));
}

// A reconnect asked for while connected (after a network change, say) is
// answered by a ping: a working connection is kept and the answer comes in
// about a round trip; one the server no longer answers is given up after
// the check's limit and a new one is made, without the caller's time-out
// or the heartbeat's minutes.
TEST_F(Client, AReconnectWhileConnectedChecksTheConnectionAndKeepsOrRenewsIt)
{
    // With these settings the missing answer is found by the check that the reconnect request
    // starts, not by the heartbeat; the last count of this case confirms that.
    ASSERT_TRUE(client->configureHeartbeatMonitor(500, 60, 3));
    const int tlsBefore = xmpptest::LogCapture::count("onTLSConnect status: 0");
    ASSERT_EQ(SUCCESS, client->startClient());
    transport.clear();
    auto asked = std::chrono::steady_clock::now();
    client->reConnectClient();
    // The reason tells the paths apart: "(checked)" for a connection that answered its ping,
    // "(fast)" for a cancelled disconnect, and neither for a new connection.
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected (checked).", 5s).is_null());
    EXPECT_LT(millisSince(asked), 1000);
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    EXPECT_EQ(tlsBefore + 1, xmpptest::LogCapture::count("onTLSConnect status: 0")) << "the connection was kept";
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_DISCONNECTED));

    const int pid = peers().server->process().pid();
    ASSERT_EQ(0, ::kill(pid, SIGSTOP));
    transport.clear();
    asked = std::chrono::steady_clock::now();
    client->reConnectClient();
    const auto gone = waitHealth(HEALTH_CODE_XMPP_DISCONNECTED,
                                 "XMPP: Unexpected disconnect: the connection did not answer its check.", 10s);
    const auto goneAfter = millisSince(asked);
    // Wakes the server before looking at the result, so a failed check on the report cannot leave
    // it frozen for later cases. The elapsed time is taken first, so it does not include this
    // step.
    ASSERT_EQ(0, ::kill(pid, SIGCONT));
    ASSERT_FALSE(gone.is_null());
    // The window pins the limit of the check from both sides: a slow answer gets at least 3
    // seconds, and a dead connection is given up before 5.
    EXPECT_GE(goneAfter, 3000);
    EXPECT_LT(goneAfter, 5000);
    // The new connection is made as soon as the server answers again.
    EXPECT_FALSE(waitHealth(HEALTH_CODE_XMPP_CONNECT_DONE, "XMPP: server connected.", 20s).is_null());
    EXPECT_EQ(ChatMain::CONNECTED, client->getServerConnectionState());
    EXPECT_EQ(tlsBefore + 2, xmpptest::LogCapture::count("onTLSConnect status: 0"));
    EXPECT_EQ(0, transport.countHealth(HEALTH_CODE_XMPP_HEARTBEAT));
    client->stopClient(true);
    ASSERT_TRUE(client->configureHeartbeatMonitor(1000, 60, 3));
}

// Reads what the cases before it left in the captured log, so it belongs at the end of the file;
// it starts no client of its own.
TEST(ClientLog, HoldsNoLoginExchangeAndNoStanzaXml)
{
    const std::string log = xmpptest::LogCapture::text();
    // An empty log would pass the search below without proving anything, and the "level: " check
    // makes sure that gloox's own lines are among what is searched.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(std::string::npos, log.find("level: ")) << "gloox class lines reach the log";
    // Covers the passwords of the two accounts that log in, pieces of the login exchange, and the
    // opening tags of stanzas and streams. The tags have no closing bracket, so they match
    // whatever attributes follow.
    for (const char* secret : {"pw-anna", "pw-peer", "<auth", "<response", "<success", "<iq", "<message",
                               "<presence", "<stream:", "biwsbj1", "xmpp-sasl"}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    }
}
