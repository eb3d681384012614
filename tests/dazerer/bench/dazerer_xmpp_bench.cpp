// Our XMPP client against bare gloox clients in the same run, on one prosody:
// the median time of reading the own device list, and of one OMEMO message
// from the send call to the moment the receiving client (another process,
// this program re-run as helper) has it. Prints the medians and our overhead.
//
//   dazerer_xmpp_bench [--iterations N]
//   dazerer_xmpp_bench --receive ours|bare --port P --ca FILE --jid JID --password PW   (helper)

#include "dazerer/ChatMainImpl.h"
#include "dazerer/Constants.h"
#include "dazerer/OmemoMsgData.h"
#include "dazerer/Transport.h"
#include "dazerer/Utilities.h"
#include "dazerer/XmppConstants.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TestCa.h"

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/connectiontcpbase.h>
#include <gloox/message.h>
#include <gloox/messagehandler.h>
#include <gloox/pubsubmanager.h>
#include <gloox/pubsubresulthandler.h>
#include <gloox/tag.h>
#include <gloox/tlsdefault.h>

#include <nlohmann/json.hpp>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the helper processes inherit this environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Writes straight to the descriptor, because stdio would hold lines back when stdout is a pipe and
// the measured arrival would be late. Text and newline go out in one call, so short lines from
// different threads do not mix in the pipe.
void writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// ---- a bare gloox client: TLS with the test CA, a receive thread that waits
// on the socket and reads under a lock, as our client does ----

class BareClient : public gloox::ConnectionListener,
                   public gloox::MessageHandler,
                   public gloox::PubSub::ResultHandler {
public:
    BareClient(const std::string& jid, const std::string& password, int port, const std::string& ca)
        : client_(gloox::JID(jid), password), pubsub_(&client_)
    {
        client_.setServer("127.0.0.1");
        client_.setPort(port);
        client_.setTls(gloox::TLSRequired);
        auto* tls = new gloox::TLSDefault(&client_, gloox::JID(jid).server(), gloox::TLSDefault::VerifyingClient);
        // init() sets up the TLS context that the CA file is loaded into further down, so it has
        // to come before tls->setCACerts.
        tls->init();
        client_.setEncryptionImpl(tls);
        client_.setCACerts({ca});
        tls->setCACerts({ca});
        client_.registerConnectionListener(this);
        client_.registerMessageHandler(this);
    }
    // The receive thread is joined first, so disconnect() runs with no other user of client_ and
    // needs no lock. The join is short, since the loop looks at running_ again after a poll of at
    // most 100 ms. disconnect() may still call onDisconnect, which is fine because the members are
    // alive until the body ends.
    ~BareClient() override
    {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        client_.disconnect();
    }

    // connect(false) does not block for the session; the TLS and login steps are driven by the
    // recv calls in loop(). That is why the thread has to run before the wait, and why lock_ is
    // released before it starts. The result is true only if sign-in came within 10 seconds; a
    // failure ends the wait early.
    bool start()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!client_.connect(false)) {
                return false;
            }
        }
        thread_ = std::thread([this] { loop(); });
        std::unique_lock<std::mutex> wait(stateLock_);
        // The predicate looks at the flags before sleeping, so a sign-in that finishes before this
        // line is not missed.
        return stateChanged_.wait_for(wait, 10s, [this] { return connected_ || failed_; }) && connected_;
    }

    // Runs on the receive thread while lock_ is held, so it must not call send() or readItems():
    // the mutex is not recursive and the thread would block itself. Set it before start().
    std::function<void(const std::string&)> onMessage;

    // Takes over the tag, which gloox deletes after sending. The lock keeps the call apart from
    // recv() on the receive thread.
    void send(gloox::Tag* tag)
    {
        std::lock_guard<std::mutex> guard(lock_);
        client_.send(tag);
    }

    // Items of the node of the own account; the number of items, -1 on error
    // or time-out.
    int readItems(const std::string& node)
    {
        // stateLock_ must be free again before lock_ is taken. The receive thread takes them in
        // the other order, holding lock_ in recv() when handleItems asks for stateLock_, so
        // nesting them here could deadlock.
        std::unique_lock<std::mutex> wait(stateLock_);
        // Cleared before the request goes out, because the answer can arrive on the other thread
        // before the wait below begins.
        itemsDone_ = false;
        wait.unlock();
        {
            std::lock_guard<std::mutex> guard(lock_);
            pubsub_.requestItems(client_.jid().bareJID(), node, std::string(), 0, this);
        }
        wait.lock();
        if (!stateChanged_.wait_for(wait, 5s, [this] { return itemsDone_; })) {
            return -1;
        }
        return itemCount_;
    }

    // ConnectionListener
    void onConnect() override { setState(true, false); }
    // Setting failed_ wakes start() at once instead of letting it run into its time-out. The
    // reason is printed only if sign-in was not reached, so a normal disconnect stays quiet.
    void onDisconnect(gloox::ConnectionError error) override
    {
        if (!connected_) {
            std::fprintf(stderr, "bare client: connection error %d, auth error %d\n", static_cast<int>(error),
                         static_cast<int>(client_.authError()));
        }
        setState(false, true);
    }
    bool onTLSConnect(const gloox::CertInfo& info) override
    {
        if (info.status != gloox::CertOk) {
            std::fprintf(stderr, "bare client: certificate status %d\n", info.status);
        }
        // Returning false makes gloox give up the connection, so any certificate problem ends in a
        // failed start().
        return info.status == gloox::CertOk;
    }

    // MessageHandler
    void handleMessage(const gloox::Message& message, gloox::MessageSession*) override
    {
        if (onMessage) {
            // The id is the one the sender put on the stanza, which is what the measuring process
            // waits for.
            onMessage(message.id());
        }
    }

    // ResultHandler: only the item list is asked for.
    void handleItem(const gloox::JID&, const std::string&, const gloox::Tag*) override {}
    void handleItems(const std::string&, const gloox::JID&, const std::string&, const gloox::PubSub::ItemList& items,
                     const gloox::Error* error) override
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        // An error gives -1 and an existing node without items gives 0, so the caller can tell
        // them apart.
        itemCount_ = error != nullptr ? -1 : static_cast<int>(items.size());
        itemsDone_ = true;
        stateChanged_.notify_all();
    }
    // gloox declares these callbacks pure virtual, so the class could not be instantiated without
    // them, even though no request made here leads to them.
    void handleItemPublication(const std::string&, const gloox::JID&, const std::string&,
                               const gloox::PubSub::ItemList&, const gloox::Error*) override {}
    void handleItemDeletion(const std::string&, const gloox::JID&, const std::string&, const gloox::PubSub::ItemList&,
                            const gloox::Error*) override {}
    void handleSubscriptionResult(const std::string&, const gloox::JID&, const std::string&, const std::string&,
                                  const gloox::JID&, const gloox::PubSub::SubscriptionType,
                                  const gloox::Error*) override {}
    void handleUnsubscriptionResult(const std::string&, const gloox::JID&, const gloox::Error*) override {}
    void handleSubscriptionOptions(const std::string&, const gloox::JID&, const gloox::JID&, const std::string&,
                                   const gloox::DataForm*, const std::string&, const gloox::Error*) override {}
    void handleSubscriptionOptionsResult(const std::string&, const gloox::JID&, const gloox::JID&, const std::string&,
                                         const std::string&, const gloox::Error*) override {}
    void handleSubscribers(const std::string&, const gloox::JID&, const std::string&,
                           const gloox::PubSub::SubscriptionList&, const gloox::Error*) override {}
    void handleSubscribersResult(const std::string&, const gloox::JID&, const std::string&,
                                 const gloox::PubSub::SubscriberList*, const gloox::Error*) override {}
    void handleAffiliates(const std::string&, const gloox::JID&, const std::string&,
                          const gloox::PubSub::AffiliateList*, const gloox::Error*) override {}
    void handleAffiliatesResult(const std::string&, const gloox::JID&, const std::string&,
                                const gloox::PubSub::AffiliateList*, const gloox::Error*) override {}
    void handleNodeConfig(const std::string&, const gloox::JID&, const std::string&, const gloox::DataForm*,
                          const gloox::Error*) override {}
    void handleNodeConfigResult(const std::string&, const gloox::JID&, const std::string&,
                                const gloox::Error*) override {}
    void handleNodeCreation(const std::string&, const gloox::JID&, const std::string&, const gloox::Error*) override {}
    void handleNodeDeletion(const std::string&, const gloox::JID&, const std::string&, const gloox::Error*) override {}
    void handleNodePurge(const std::string&, const gloox::JID&, const std::string&, const gloox::Error*) override {}
    void handleSubscriptions(const std::string&, const gloox::JID&, const gloox::PubSub::SubscriptionMap&,
                             const gloox::Error*) override {}
    void handleAffiliations(const std::string&, const gloox::JID&, const gloox::PubSub::AffiliationMap&,
                            const gloox::Error*) override {}
    void handleDefaultNodeConfig(const std::string&, const gloox::JID&, const gloox::DataForm*,
                                 const gloox::Error*) override {}

private:
    // Both flags change under one lock, so a waiter never sees the new value of one with the old
    // value of the other.
    void setState(bool connected, bool failed)
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        connected_ = connected;
        failed_ = failed;
        stateChanged_.notify_all();
    }
    // Each pass fetches the socket under the lock, waits on it without the lock, and then reads
    // under the lock. Holding lock_ during the poll would make send() wait up to 100 ms and spoil
    // the measured times. A recv() result other than ConnNoError ends the thread.
    void loop()
    {
        while (running_) {
            int socket = -1;
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Only TCP connections have a socket to poll; for another kind, or none, socket
                // stays -1 and the poll is skipped.
                if (auto* tcp = dynamic_cast<gloox::ConnectionTCPBase*>(client_.connectionImpl()); tcp != nullptr) {
                    socket = tcp->socket();
                }
            }
            if (socket >= 0) {
                pollfd fd{socket, POLLIN, 0};
                ::poll(&fd, 1, 100);
            }
            std::lock_guard<std::mutex> guard(lock_);
            // A time-out of 0 reads only what is already there, so the lock is held briefly.
            if (client_.recv(0) != gloox::ConnNoError) {
                break;
            }
        }
    }

    // Declared before pubsub_, which is constructed with its address and has to be destroyed
    // before it.
    gloox::Client client_;
    gloox::PubSub::Manager pubsub_;
    std::mutex lock_;  // every gloox call
    std::thread thread_;
    std::atomic<bool> running_{true};
    // Guards the flags and the count below. Where both mutexes are held, lock_ is the one taken
    // first.
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool connected_ = false;
    bool failed_ = false;
    bool itemsDone_ = false;
    int itemCount_ = -1;
};

// ---- our client's helper side: every received descriptor's id to stdout ----

class LineTransport : public duzi::Transport {
public:
    void sendMessage(const duzi::CmdQueueInfo_&) override {}
    int32_t receiveMessage(const std::string& descriptor) override
    {
        // With exceptions switched off, bad JSON gives a discarded value that is not an object, so
        // the descriptor is skipped.
        const auto json = nlohmann::json::parse(descriptor, nullptr, false);
        if (json.is_object()) {
            // The message id is preferred, then the XMPP id. With neither, an empty line is
            // written, which the reader passes over as it matches no awaited id.
            writeLine(json.value(duzi::MESSAGE_ID, json.value(duzi::XMPP_ID, std::string())));
        }
        return 0;
    }
    void messageReport(int64_t, int32_t, const std::string&) override {}
    void notify(const std::string&, bool) override {}
};

std::map<std::string, std::string> options(int argc, char** argv)
{
    std::map<std::string, std::string> out;
    // Arguments are read as name and value pairs, so "--iterations 50" becomes one entry. A last
    // name without a value is dropped, and a repeated name keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        out[argv[i]] = argv[i + 1];
    }
    return out;
}

// Says "ready" (or "failed") and keeps the signed-in client until stdin
// closes.
int serveReceiver(bool started)
{
    if (!started) {
        // This line lets waitForLine return at once rather than wait for its whole time-out.
        writeLine("failed");
        return 1;
    }
    std::this_thread::sleep_for(300ms);
    writeLine("ready");
    char c;
    // Blocks until the parent closes its end of the pipe; bytes that do arrive are ignored.
    // Meanwhile the received ids are written from the client's callbacks.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

// at() throws if one of the options is missing, so the helper needs all of them. Any value of
// --receive other than "ours" selects the bare client.
int runReceiver(const std::map<std::string, std::string>& opt)
{
    const int port = std::stoi(opt.at("--port"));
    if (opt.at("--receive") == "ours") {
        // Declared before the client that keeps a pointer to it, so that it is destroyed later.
        LineTransport transport;
        duzi::ChatMainImpl client(&transport);
        client.setJidName(opt.at("--jid"), opt.at("--password"));
        client.setServerName("127.0.0.1");
        client.setPortNumber(port);
        client.setTrustedCaFile(opt.at("--ca"));
        const bool started = client.startClient() == duzi::SUCCESS;
        const int code = serveReceiver(started);
        client.stopClient(true);
        return code;
    }
    BareClient client(opt.at("--jid"), opt.at("--password"), port, opt.at("--ca"));
    client.onMessage = [](const std::string& id) { writeLine(id); };
    return serveReceiver(client.start());
}

// ---- the measuring side ----

// A helper process whose stdout lines are read here; it ends when its stdin
// closes.
class Helper {
public:
    Helper(const std::vector<std::string>& args)
    {
        int out[2];
        int in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // out carries the child's stdout to this process and in carries our end to its stdin. The
        // child also closes out[0] and in[1]: if it kept in[1] it would be a writer of its own
        // stdin and would never see the end of input.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        // The program started is this same executable; the first entry of args only serves as its
        // argv[0].
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        // The parent then gives up the child's pipe ends. If it kept out[1], a read would never
        // report that the child is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    // Closing stdin asks the child to end, and it gets 50 * 100 ms = 5 seconds before it is
    // killed. If the loop has already reaped it, the next waitpid returns -1 and not 0, so no
    // signal is sent.
    ~Helper()
    {
        if (in_ >= 0) {
            ::close(in_);
        }
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    // Reads lines until one equals wanted; false on time-out or end.
    bool waitForLine(const std::string& wanted, std::chrono::milliseconds timeout = 10s)
    {
        // The deadline is fixed once, so a stream of other lines cannot extend the wait.
        const auto end = Clock::now() + timeout;
        for (;;) {
            // One read may bring several lines or half of one. After "a\nb" the line "a" is taken
            // and "b" stays in the buffer until its newline comes, perhaps in a later call. Lines
            // that do not match are dropped, so an id that arrives after its time-out does not
            // disturb the next wait.
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                const std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line == wanted) {
                    return true;
                }
                if (line == "failed") {
                    return false;
                }
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) {
                return false;
            }
            pollfd fd{out_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left)) <= 0) {
                return false;
            }
            char chunk[512];
            // Zero means that the child has closed its stdout, normally by ending.
            const ssize_t n = ::read(out_, chunk, sizeof(chunk));
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
};

// Takes a copy because it sorts. {5, 1, 3} gives 3, {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives -1.
double medianMs(std::vector<double> values)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nothing is encrypted here; the texts are fillers. Their lengths, 200 for the payload and 96 for
// the key, have to stay equal to those in bareOmemoMessage, or the two clients would send
// different amounts.
std::unique_ptr<duzi::OmemoMsgData_> omemoMessage(const std::string& receiver, const std::string& id)
{
    auto data = std::make_unique<duzi::OmemoMsgData_>();
    data->receiver = receiver;
    data->sourceDeviceId = "4711";
    data->iv = "aXZpdml2aXY=";
    data->payload = std::make_unique<std::string>(std::string(200, 'A'));
    data->messageId = id;
    data->keys = std::make_unique<std::list<std::unique_ptr<duzi::EncryptedKey>>>();
    data->keys->push_back(std::make_unique<duzi::EncryptedKey>(duzi::EncryptedKey{"11", std::string(96, 'B'), true}));
    return data;
}

// The same message as bare XML: encrypted element, store hint, fallback body.
gloox::Tag* bareOmemoMessage(const std::string& receiver, const std::string& id)
{
    auto* message = new gloox::Tag("message");
    message->addAttribute("to", receiver);
    message->addAttribute("type", "chat");
    message->addAttribute("id", id);
    // A tag built with a parent is attached to it and owned by it, so the unnamed tags below are
    // not lost and the whole tree goes with message.
    auto* encrypted = new gloox::Tag(message, "encrypted");
    encrypted->setXmlns(duzi::OMEMO_BASIC_NS);
    auto* header = new gloox::Tag(encrypted, "header");
    header->addAttribute("sid", "4711");
    auto* key = new gloox::Tag(header, "key", std::string(96, 'B'));
    key->addAttribute("rid", "11");
    key->addAttribute("prekey", "true");
    new gloox::Tag(header, "iv", "aXZpdml2aXY=");
    new gloox::Tag(encrypted, "payload", std::string(200, 'A'));
    new gloox::Tag(message, "store", "xmlns", "urn:xmpp:hints");
    new gloox::Tag(message, "body", "This message is end-to-end encrypted.");
    return message;
}

// Times in milliseconds. Only successful rounds are added, so a list shorter than the number of
// iterations shows that some failed.
struct Measured {
    std::vector<double> ours;
    std::vector<double> bare;
};

void report(const char* what, const Measured& m)
{
    const double ours = medianMs(m.ours);
    const double bare = medianMs(m.bare);
    std::printf("%-28s ours %8.3f ms   bare gloox %8.3f ms   overhead %+8.3f ms   (%zu/%zu samples)\n", what, ours,
                bare, ours - bare, m.ours.size(), m.bare.size());
}

// Order matters here: accounts exist before sign-in, and both device lists are published before
// reads are timed. The receivers start only after the reads, so their sign-in does not disturb
// those.
int runBenchmark(int iterations)
{
    auto ca = testsupport::TestCa::create();
    if (!ca) {
        std::fprintf(stderr, "test CA: %s\n", ca.error().c_str());
        return 1;
    }
    testsupport::ProsodyServer::Options serverOptions;
    serverOptions.logLevel = "warn";
    auto server = testsupport::ProsodyServer::start(**ca, serverOptions);
    if (!server) {
        std::fprintf(stderr, "prosody: %s\n", server.error().c_str());
        return 1;
    }
    auto& prosody = **server;
    // Each client has its own pair: alice sends to bob, galice to gbob, so neither receiver sees
    // messages of the other pair.
    for (const char* user : {"alice", "bob", "galice", "gbob"}) {
        if (!prosody.registerUser(user, std::string("pw-") + user)) {
            std::fprintf(stderr, "cannot register %s\n", user);
            return 1;
        }
    }
    const std::string port = std::to_string(prosody.port());
    const std::string ca_file = prosody.caFile().string();
    const std::string domain = prosody.domain();

    LineTransport unused;
    duzi::ChatMainImpl ours(&unused);
    ours.setJidName("alice@" + domain + "/bench", "pw-alice");
    ours.setServerName(prosody.host());
    ours.setPortNumber(prosody.port());
    ours.setTrustedCaFile(ca_file);
    if (ours.startClient() != duzi::SUCCESS) {
        std::fprintf(stderr, "our client did not sign in\n");
        return 1;
    }
    // The client is stopped before it goes, on every way out.
    struct Stop {
        // Declared after ours, this guard is destroyed before it, so stopClient still has a live
        // client to work on.
        duzi::ChatMainImpl& client;
        ~Stop() { client.stopClient(true); }
    } stopOurs{ours};
    BareClient bare("galice@" + domain + "/bench", "pw-galice", prosody.port(), ca_file);
    if (!bare.start()) {
        std::fprintf(stderr, "bare client did not sign in\n");
        return 1;
    }

    // One device on each own list, so both reads carry an item.
    if (std::get<1>(ours.addDeviceToList("1001", "bench", "hw-bench"))) {
        std::fprintf(stderr, "cannot publish our device list\n");
        return 1;
    }
    // Built by hand, since the bare client has no call for it. The iq has no "to" attribute, so
    // the server applies it to the sender's own account, the one readItems asks.
    auto* publish = new gloox::Tag("iq");
    publish->addAttribute("type", "set");
    publish->addAttribute("id", "bench-publish");
    auto* pubsub = new gloox::Tag(publish, "pubsub");
    pubsub->setXmlns("http://jabber.org/protocol/pubsub");
    auto* node = new gloox::Tag(pubsub, "publish");
    node->addAttribute("node", duzi::OMEMO_DEVICE_LIST_NS);
    auto* item = new gloox::Tag(node, "item");
    item->addAttribute("id", "omemo-devices");
    auto* list = new gloox::Tag(item, "List");
    list->setXmlns(duzi::OMEMO_BASIC_NS);
    new gloox::Tag(list, "device", "id", "1001");
    bare.send(publish);
    // The reply to the publish is not awaited; instead the list is read until it has its one item,
    // with at most 50 tries. If it never does, the bare reads below give no samples and the exit
    // code is 1.
    for (int i = 0; i < 50 && bare.readItems(duzi::OMEMO_DEVICE_LIST_NS) != 1; ++i) {
        std::this_thread::sleep_for(50ms);
    }

    Measured reads;
    // The two clients take turns within each round, so a slow phase of the machine or server
    // affects both.
    for (int i = 0; i < iterations; ++i) {
        auto start = Clock::now();
        auto [devices, error] = ours.readDeviceList("alice@" + domain);
        if (!error && devices && devices->size() == 1) {
            reads.ours.push_back(msSince(start));
        }
        start = Clock::now();
        // This side only counts items, while ours returns parsed devices, so the parsing is part
        // of our overhead.
        if (bare.readItems(duzi::OMEMO_DEVICE_LIST_NS) == 1) {
            reads.bare.push_back(msSince(start));
        }
    }

    Helper oursReceiver({"dazerer_xmpp_bench", "--receive", "ours", "--port", port, "--ca", ca_file, "--jid",
                         "bob@" + domain + "/bench", "--password", "pw-bob"});
    // A later helper inherits the pipe ends that this process holds for an earlier one, so it has
    // to end first for the earlier one to see its stdin close. Destruction in reverse order of
    // declaration takes care of that.
    Helper bareReceiver({"dazerer_xmpp_bench", "--receive", "bare", "--port", port, "--ca", ca_file, "--jid",
                         "gbob@" + domain + "/bench", "--password", "pw-gbob"});
    if (!oursReceiver.waitForLine("ready", 20s) || !bareReceiver.waitForLine("ready", 20s)) {
        std::fprintf(stderr, "a receiving helper did not sign in\n");
        return 1;
    }
    Measured messages;
    for (int i = 0; i < iterations; ++i) {
        std::string id = duzi::Utilities::generateUuidTime();
        auto start = Clock::now();
        // The id is awaited only if the send succeeded, so a failed send costs no 5 seconds. The
        // time includes the helper's line through the pipe, which is the same for both clients and
        // drops out of the difference.
        if (ours.sendOmemoMessage(omemoMessage("bob@" + domain, id), 0) == duzi::SUCCESS &&
            oursReceiver.waitForLine(id, 5s)) {
            messages.ours.push_back(msSince(start));
        }
        id = duzi::Utilities::generateUuidTime();
        start = Clock::now();
        bare.send(bareOmemoMessage("gbob@" + domain, id));
        if (bareReceiver.waitForLine(id, 5s)) {
            messages.bare.push_back(msSince(start));
        }
    }
    std::printf("%d iterations, prosody on loopback, receivers in their own processes\n", iterations);
    report("readDeviceList", reads);
    report("OMEMO message to receiver", messages);
    // One missing sample is enough for exit code 1, although the medians of the remaining samples
    // have been printed by then.
    const bool complete = reads.ours.size() == static_cast<size_t>(iterations) &&
                          reads.bare.size() == static_cast<size_t>(iterations) &&
                          messages.ours.size() == static_cast<size_t>(iterations) &&
                          messages.bare.size() == static_cast<size_t>(iterations);
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const auto opt = options(argc, argv);
    // The same program is both sides: with --receive it is the helper that the measuring run
    // starts.
    if (opt.count("--receive") != 0) {
        return runReceiver(opt);
    }
    // Zero or a negative number is raised to 1, so at least one round is tried; text that is not a
    // number makes stoi throw.
    const int iterations = opt.count("--iterations") != 0 ? std::max(1, std::stoi(opt.at("--iterations"))) : 200;
    return runBenchmark(iterations);
}
