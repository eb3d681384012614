// Two of our clients, each in its own process (this test binary re-run as
// helper), through prosody: mutual subscriptions made with the roster
// operations, plain and OMEMO messages both ways, a device list read over
// the subscription and its change arriving as an event.
//
// The helper signs in as peer/lap, publishes its device, answers every
// subscription request by accepting and subscribing back, prints every
// descriptor as a JSON line and answers each message in kind; a message
// whose text is "publish" makes it add a second device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "XmppTestSupport.h"
#include "dazerer/ChatMainImpl.h"
#include "dazerer/OmemoMsgData.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "testsupport/ChildProcess.h"

using namespace duzi;
using namespace std::chrono_literals;

namespace {

// Setting this variable is what turns a run of this binary into the helper: main() looks for it
// before anything else, and SetUp puts it into the child's environment.
constexpr const char* kHelperPortEnv = "DAZERER_XMPP_HELPER_PORT";
constexpr const char* kHelperCaEnv = "DAZERER_XMPP_HELPER_CA";

const std::string PEER_LAP = "peer@localhost/lap";
const std::string ANNA = "anna@localhost";
const std::string PEER = "peer@localhost";

// Builds the message without encrypting anything: iv, payload and key are fixed texts, so the
// receiving side can compare them character for character. The source device is 2001 whichever
// side sends; only rid differs, 2001 towards the helper and 1001 in its reply, and it shows up as
// o_rid in the received descriptor.
std::unique_ptr<OmemoMsgData_> omemoTo(const std::string& receiver, const std::string& id, const std::string& rid)
{
    auto data = std::make_unique<OmemoMsgData_>();
    data->receiver = receiver;
    data->sourceDeviceId = "2001";
    data->iv = "aXZpdml2aXY=";
    data->payload = std::make_unique<std::string>("cGF5bG9hZA==");
    data->messageId = id;
    data->keys = std::make_unique<std::list<std::unique_ptr<EncryptedKey>>>();
    data->keys->push_back(std::make_unique<EncryptedKey>(EncryptedKey{rid, "a2V5MQ==", true}));
    return data;
}

// ---- helper process ----

void printLine(const nlohmann::json& line)
{
    // The newline ends the record, since helperLines splits the output on it. Text and newline go
    // out in one write straight to the descriptor, so no stdio buffer can hold a line back while
    // the parent waits for it.
    const std::string text = line.dump() + "\n";
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// Hands what the receive thread gets to the helper's main thread, where the
// blocking client calls are allowed.
class QueueTransport : public Transport {
public:
    void sendMessage(const CmdQueueInfo_&) override {}
    int32_t receiveMessage(const std::string& descriptor) override
    {
        // Wrapped under its own key so that runHelper can tell a message from the notify events,
        // which are queued with their own top-level keys.
        push(nlohmann::json{{"descriptor", nlohmann::json::parse(descriptor, nullptr, false)}});
        return 0;
    }
    void messageReport(int64_t, int32_t, const std::string&) override {}
    // Parsing without exceptions turns malformed text into a discarded value, which runHelper
    // skips because it is not an object.
    void notify(const std::string& data, bool) override { push(nlohmann::json::parse(data, nullptr, false)); }

    std::optional<nlohmann::json> pop(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before sleeping and after each wake-up, so an event pushed
        // earlier is not missed and a spurious wake-up does not reach front() on an empty queue.
        if (!changed_.wait_for(lock, timeout, [this] { return !events_.empty(); })) {
            return std::nullopt;
        }
        // Moved out first, because pop_front destroys the element.
        auto event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    void push(nlohmann::json event)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.push_back(std::move(event));
        }
        // Notified after the guard's scope has ended, so the woken thread does not run straight
        // into a mutex that is still held.
        changed_.notify_all();
    }
    // Guards events_, which push fills and pop drains on different threads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<nlohmann::json> events_;
};

int runHelper(int port, const std::string& ca)
{
    // Declared before the client, which holds a pointer to it, so it is destroyed after the
    // client.
    QueueTransport transport;
    ChatMainImpl client(&transport);
    client.setJidName(PEER_LAP, "pw-peer");
    client.setServerName("127.0.0.1");
    client.setPortNumber(port);
    client.setTrustedCaFile(ca);
    // The device is added only once the client has started, as || stops at the first failure. The
    // second tuple element is the error; a set one means the device was not added.
    if (client.startClient() != SUCCESS || std::get<1>(client.addDeviceToList("2001", "lap", "hw-lap"))) {
        printLine({{"failed", true}});
        return 1;
    }
    // Printed only after the device list is published. The parent waits for this line, so its
    // later readDeviceList finds exactly the one device.
    printLine({{"ready", true}});
    // Bounds the helper's life even if nothing ends it earlier. The short pop timeout below makes
    // sure this deadline is looked at while no events come in.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        auto event = transport.pop(200ms);
        if (!event || !event->is_object()) {
            continue;
        }
        if (event->contains(ST_SUBS_REQUEST)) {
            const std::string from = (*event)[ST_SUBS_REQUEST].value(ADDRESS, "");
            // Runs here on the main thread, not inside notify. Accepting gives the other side its
            // half of the subscription; the request back on the next line gives this side the
            // other half.
            client.ackSubscriptionRequest(from, true);
            client.subscribeToRoster(from, "Anna", nullptr, "you too");
            printLine({{"accepted", from}});
            continue;
        }
        if (!event->contains("descriptor")) {
            continue;
        }
        const auto& d = (*event)["descriptor"];
        printLine(*event);
        const std::string from = d.value(ADDRESS, "");
        // Secure is tested before the text, so an OMEMO payload is never taken for the "publish"
        // command.
        if (d.value(SECURE, false)) {
            // The "re-" prefix on the original id is how the test finds the reply to one
            // particular message. OMEMO messages carry that id in MESSAGE_ID, plain ones in
            // XMPP_ID, hence the different keys in the two answers.
            client.sendOmemoMessage(omemoTo(from, "re-" + d.value(MESSAGE_ID, ""), "1001"), MSG_NORMAL);
        } else if (d.value(CONTENT, "") == "publish") {
            // Adds to the list that already holds 2001, so the other side sees two entries. This
            // command gets no "re-" answer; the test waits for the device list event instead.
            const bool added = !std::get<1>(client.addDeviceToList("2002", "lap 2", "hw-lap-2"));
            printLine({{"published", added}});
        } else {
            client.sendMessage(from, "answer", "", "re-" + d.value(XMPP_ID, ""));
        }
    }
    client.stopClient(true);
    return 0;
}

// ---- the test ----

using xmpptest::peers;

// Registered during static initialisation, so this also runs in the helper process. There the
// environment is constructed but its SetUp is not called, because that happens inside
// RUN_ALL_TESTS, which the helper does not reach. GoogleTest takes ownership of the pointer.
const auto* const twoProcessEnvironment = ::testing::AddGlobalTestEnvironment(
    new xmpptest::ProsodyEnvironment({"anna", "peer"}, testsupport::ProsodyServer::Options{}));

// Parses the whole output again on each call. A last line that is only half written does not parse
// and is left out, then appears complete on a later call; output that is not a JSON object is
// dropped the same way.
std::vector<nlohmann::json> helperLines(const testsupport::ChildProcess& helper)
{
    std::vector<nlohmann::json> out;
    std::istringstream lines(helper.stdoutText());
    for (std::string line; std::getline(lines, line);) {
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_object()) {
            out.push_back(std::move(json));
        }
    }
    return out;
}

// The first line of the helper that satisfies match, waiting up to 15 s.
nlohmann::json waitHelperLine(const testsupport::ChildProcess& helper,
                              const std::function<bool(const nlohmann::json&)>& match)
{
    // Each turn searches from the first line again, so older lines still match. A match therefore
    // has to be specific, for example by message id.
    for (int i = 0; i < 300; ++i) {
        for (const auto& line : helperLines(helper)) {
            if (match(line)) {
                return line;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    // Becomes a null JSON value, which callers test with is_null().
    return nullptr;
}

// The order of the members matters: the client is built with the transport's address, so the
// transport must come first and be destroyed last.
struct TwoProcesses : ::testing::Test {
    xmpptest::RecordingTransport transport;
    std::unique_ptr<ChatMainImpl> client = std::make_unique<ChatMainImpl>(&transport);
    std::unique_ptr<testsupport::ChildProcess> helper;

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs, possibly with a
        // client that did not start and no helper.
        ASSERT_TRUE(peers().server) << "prosody did not start";
        client->setJidName(ANNA + "/desk", "pw-anna");
        client->setServerName(peers().server->host());
        client->setPortNumber(peers().server->port());
        client->setTrustedCaFile(peers().server->caFile().string());
        ASSERT_EQ(SUCCESS, client->startClient());

        testsupport::ChildProcess::Options o;
        char self[4096];
        // readlink does not terminate the string, so one byte is kept free and the end is set by
        // hand. On failure n is -1 and the path becomes empty.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        self[n > 0 ? n : 0] = '\0';
        o.program = self;
        o.env[kHelperPortEnv] = std::to_string(peers().server->port());
        o.env[kHelperCaEnv] = peers().server->caFile().string();
        auto child = testsupport::ChildProcess::spawn(o);
        ASSERT_TRUE(child) << child.error();
        helper = std::move(child).value();
        ASSERT_FALSE(waitHelperLine(*helper, [](const nlohmann::json& j) { return j.contains("ready"); }).is_null())
            << helper->logTail();
    }
    void TearDown() override
    {
        client->stopClient(true);
        helper.reset();
    }

    // Finds plain and OMEMO messages alike by trying both id fields, and returns null JSON if none
    // arrived in time.
    nlohmann::json waitDescriptor(const std::string& id)
    {
        auto note = transport.waitFor([&](const nlohmann::json& j) {
            return j.contains("descriptor") &&
                   (j["descriptor"].value(XMPP_ID, "") == id || j["descriptor"].value(MESSAGE_ID, "") == id);
        });
        return note.is_null() ? note : note["descriptor"];
    }
};

} // namespace

TEST_F(TwoProcesses, SubscribeMessageAndFollowTheDeviceList)
{
    // Mutual subscription through the roster operations of both clients.
    client->subscribeToRoster(PEER, "Peer", nullptr, "hello");
    // This is the helper's request back, sent after it accepted ours, so it also shows that the
    // first direction got through.
    auto request = transport.waitFor(
        [](const nlohmann::json& j) { return j.contains(ST_SUBS_REQUEST) && j[ST_SUBS_REQUEST][ADDRESS] == PEER; });
    ASSERT_FALSE(request.is_null()) << helper->logTail();
    client->ackSubscriptionRequest(PEER, true);
    std::string item;
    // The roster changes asynchronously, so it is polled for about 10 s at most (200 turns of 50
    // ms). A missing item is read as {}, which gives -1 and keeps the loop going.
    for (int i = 0; i < 200 && nlohmann::json::parse(item.empty() ? "{}" : item).value(SUBS_TYPE, -1) != 8; ++i) {
        std::this_thread::sleep_for(50ms);
        auto text = client->getRosterItem(PEER);
        item = text ? *text : "";
    }
    ASSERT_EQ(8, nlohmann::json::parse(item.empty() ? "{}" : item).value(SUBS_TYPE, -1)) << item;

    // The other process's device, read over the subscription.
    auto [devices, error] = client->readDeviceList(PEER);
    ASSERT_FALSE(error) << getStanzaErrorName(error->error());
    // Has to hold before front() is used, and has to come before the "publish" step below, which
    // adds a second device.
    ASSERT_EQ(1u, devices->size());
    EXPECT_EQ("2001", *devices->front()->devId);
    EXPECT_EQ("lap", *devices->front()->devName);

    // Plain there, plain back.
    const std::string plainId = Utilities::generateUuidTime();
    ASSERT_EQ(SUCCESS, client->sendMessage(PEER, "hello lap", "", plainId));
    auto there = waitHelperLine(*helper, [&](const nlohmann::json& j) {
        return j.contains("descriptor") && j["descriptor"].value(XMPP_ID, "") == plainId;
    });
    ASSERT_FALSE(there.is_null()) << helper->logTail();
    EXPECT_EQ("hello lap", there["descriptor"][CONTENT]);
    // The helper replies to the bare address, while the full one shows which resource sent the
    // message.
    EXPECT_EQ(ANNA + "/desk", there["descriptor"][ADDRESS_FULL]);
    EXPECT_FALSE(there["descriptor"][SECURE]);
    auto back = waitDescriptor("re-" + plainId);
    ASSERT_FALSE(back.is_null());
    EXPECT_EQ("answer", back[CONTENT]);
    EXPECT_EQ(PEER_LAP, back[ADDRESS_FULL]);

    // OMEMO there, OMEMO back.
    const std::string secureId = Utilities::generateUuidTime();
    ASSERT_EQ(SUCCESS, client->sendOmemoMessage(omemoTo(PEER, secureId, "2001"), MSG_NORMAL));
    auto secureThere = waitHelperLine(*helper, [&](const nlohmann::json& j) {
        return j.contains("descriptor") && j["descriptor"].value(MESSAGE_ID, "") == secureId;
    });
    ASSERT_FALSE(secureThere.is_null()) << helper->logTail();
    EXPECT_TRUE(secureThere["descriptor"][SECURE]);
    // The payload comes out as the content exactly as omemoTo put it in.
    EXPECT_EQ("cGF5bG9hZA==", secureThere["descriptor"][CONTENT]);
    EXPECT_EQ("2001", secureThere["descriptor"]["o_keys"][0]["o_rid"]);
    auto secureBack = waitDescriptor("re-" + secureId);
    ASSERT_FALSE(secureBack.is_null());
    EXPECT_TRUE(secureBack[SECURE]);
    EXPECT_EQ("2001", secureBack["o_src_id"]);
    EXPECT_EQ("1001", secureBack["o_keys"][0]["o_rid"]);

    // A change of the other process's list reaches this client as an event.
    transport.clear();
    ASSERT_EQ(SUCCESS, client->sendMessage(PEER, "publish", "", Utilities::generateUuidTime()));
    auto event = transport.waitFor([](const nlohmann::json& j) {
        return j.contains(ST_DEV_LIST) && j[ST_DEV_LIST][ADDRESS] == PEER && j[ST_DEV_LIST][DEVICE_LIST].size() == 2;
    });
    ASSERT_FALSE(event.is_null()) << helper->logTail();
    EXPECT_EQ("2002", event[ST_DEV_LIST][DEVICE_LIST][1][DEVICE_ID]);

    // Neither text went into this client's log.
    const std::string log = xmpptest::LogCapture::text();
    // Without this, an empty capture would let the two searches below pass without proving
    // anything.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::string::npos, log.find("hello lap"));
    EXPECT_EQ(std::string::npos, log.find("cGF5bG9hZA=="));
}

int main(int argc, char** argv)
{
    // Must come before GoogleTest starts; otherwise the child would run the tests itself and spawn
    // helpers in turn.
    if (const char* port = std::getenv(kHelperPortEnv); port != nullptr) {
        const char* ca = std::getenv(kHelperCaEnv);
        // A std::string must not be built from a null pointer, so an unset variable becomes an
        // empty path.
        return runHelper(std::atoi(port), ca != nullptr ? ca : "");
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
