// The chat service's message road over a scripted engine and a real
// message repository in a private folder, on the hand-pumped main loop with
// its fake clock: commands and synchronisation, received messages, sending
// with its waits and retries, read receipts, send reports, receive errors
// and re-keying.

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "DazErerKit/DuziConstants.h"
#include "ServiceTestSupport.h"
#include "app/Models/MessageAction/ChatMessageActions.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "framework/L10n/L10n.h"
#include "testsupport/SmallFileSystem.h"

namespace {

using app::VelistoMessageHandler;
using State = dazererkit::MessageStateModel;
using Target = VelistoMessageHandler::TargetConnectionState;
using C = dazererkit::DuziConstants;

// Connection calls wait for the test's answer.
struct ConnectionEngine final : app::ChatEngine {
    // Reconnect requests collect here until a test takes one out and calls it with a result, which
    // puts the time between request and answer in the test's hands. A disconnect is answered at
    // once and leaves nothing here.
    std::deque<Completion> pending;
    dazererkit::HandlerResult<int> start(const dazererkit::SetupData&, const dazererkit::ExtendedSetupData&) override {
        return 0;
    }
    dazererkit::HandlerResult<std::monostate> logOffFromChat(const std::string&, bool) override {
        return std::monostate{};
    }
    void refuseStarts() override {}
    bool startupInProgress() const override { return false; }
    void disconnectClient(double, Completion c) override { c(std::monostate{}); }
    void reConnectClient(double, Completion c) override { pending.push_back(std::move(c)); }
    bool started() const override { return false; }
    void setNotifyHandler(NotifyHandler) override {}
    void setHttpHandler(HttpHandler) override {}
    std::string ownUser() override { return "me@x"; }
    void rescanUserDevices(const std::string&) override {}
    std::optional<dazererkit::RosterDataModel> getRosterItem(const std::string&) override { return std::nullopt; }
    void addToRoster(const std::string&, const std::string&) override {}
    void subscribeToRoster(const std::string&, const std::string&, const std::string&) override {}
    void ackSubscriptionRequest(const std::string&, bool) override {}
    // The completion runs before the call returns, and with an error, so the caller is not left
    // waiting for a state that this engine does not have.
    void pepStateInfo(const std::string&, dazererkit::MessageHandler::PepStateInfoCompletion completion) override {
        completion(dazererkit::PepStateLoadingError::invalidAppState);
    }
    void updateOwnPEPStatus(const dazererkit::PEPState&) override {}
    void updatePhoneStatus(dazererkit::PEPPhoneState, std::optional<dazererkit::ChatDate>) override {}
    void checkAndRepairServerDeviceData(std::vector<dazererkit::CheckAndRepairTask>, RepairCompletion) override {}
};

// Plays the engine in both directions. What the service sends out is written down as one line of
// text per call, in order, and the handlers the service installs are kept so that a test can call
// receive or state itself as if the engine had news.
struct FakeMessagingEngine final : app::ChatMessagingEngine {
    // Held by record and take around the list of calls, because some service work runs on pool
    // threads while the test thread reads the results.
    std::mutex mutex;
    std::vector<std::string> calls;
    dazererkit::MessageHandler::ReceiveHandler receive;
    dazererkit::MessageHandler::StateHandler state;
    // A test clears this flag to force the reconnect path, or the next one to force the read
    // receipt retries. Both start out true, so the other tests reach the hand-off directly.
    bool isConnected = true;
    bool isStarted = true;
    // When set, the hand-off fails with this text and duringSend does not run. It stays set until
    // the test clears it.
    std::optional<std::string> sendError;
    // Runs inside the hand-off, as a report the engine's thread delivers
    // before the hand-off returns.
    std::function<void(const dazererkit::UUID&)> duringSend;
    void setReceiveHandler(dazererkit::MessageHandler::ReceiveHandler h) override { receive = std::move(h); }
    void setStateHandler(dazererkit::MessageHandler::StateHandler h) override { state = std::move(h); }
    bool connected() const override { return isConnected; }
    bool started() const override { return isStarted; }
    std::string ownUser() override { return "me@x"; }
    dazererkit::KitResult<std::monostate> sendMessageNormal(const std::optional<std::string>& text,
                                                            const dazererkit::UUID& id, const std::string& to,
                                                            const std::optional<std::string>&, bool secure) override {
        // The line is written before the failure check, so a refused hand-off shows up in the
        // calls as well. A secure "one" to bob@x becomes "send bob@x one secure"; a missing text
        // leaves an empty place between two blanks.
        record("send " + to + " " + text.value_or("") + (secure ? " secure" : ""));
        if (sendError) return dazererkit::KitError{"test", 1, *sendError};
        if (duringSend) duringSend(id);
        return std::monostate{};
    }
    dazererkit::KitResult<std::monostate> sendReadReceipt(const ReceiptMessage& m, bool) override {
        record("rr " + m.eventIdentifier.uuidString());
        return std::monostate{};
    }
    dazererkit::KitResult<std::monostate> sendDeliveryReceipt(const ReceiptMessage& m, bool) override {
        record("dr " + m.eventIdentifier.uuidString());
        return std::monostate{};
    }
    void sendCommand(const std::string& to, Command command) override {
        record(std::string("command ") + dazererkit::MessageHandler::rawValue(command) + " " + to);
    }
    void rescanUserDevices(const std::string& user) override { record("rescan " + user); }
    void rekeyDevice(const std::string& user, const std::string& device) override { record("rekey " + user + "/" + device); }
    void retryReceivedMessages() override { record("offer again"); }
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Hands over the lines and empties the list in one step under the lock, so each check sees
    // just the calls made since the previous take. Tests also call it and ignore the result, to
    // drop lines of a preparation step.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

// Keeps the identifiers of messages that were announced and of those whose notifications were
// withdrawn. The notice about a full store goes into the same posted list as the fixed text "store
// full".
struct RecordingNotificationManager final : app::QVRUserNotificationManager {
    std::mutex mutex;
    std::vector<std::string> posted, removed;
    void generateMissedCallNotification(const std::shared_ptr<app::CallItem>&) override {}
    void sendNewMessageNotification(const std::shared_ptr<framework::VelistoMessageModel>& m) override {
        std::lock_guard lock(mutex);
        posted.push_back(m->eventIdentifier().uuidString());
    }
    void removeDeliveredNotifications(const std::shared_ptr<framework::VelistoMessageModel>& m) override {
        std::lock_guard lock(mutex);
        removed.push_back(m->eventIdentifier().uuidString());
    }
    void sendStoreFullNotification() override {
        std::lock_guard lock(mutex);
        posted.push_back("store full");
    }
};

// A time-based identifier of the given time.
dazererkit::UUID uuidAt(std::chrono::system_clock::time_point when) {
    // Version 1 identifiers count time in steps of 100 ns from 15 October 1582. The division turns
    // nanoseconds since 1970 into such steps, and the constant adds the distance between the two
    // starting points.
    const auto since1582 = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count() / 100 +
                           0x01B21DD213814000LL;
    const auto t = static_cast<std::uint64_t>(since1582);
    dazererkit::UUID::Bytes b{};
    // The time is not stored in one run: its low 32 bits fill bytes 0 to 3, the next 16 bits bytes
    // 4 and 5, and the top 12 bits bytes 6 and 7, each group with its highest byte first.
    b[0] = static_cast<std::uint8_t>(t >> 24);
    b[1] = static_cast<std::uint8_t>(t >> 16);
    b[2] = static_cast<std::uint8_t>(t >> 8);
    b[3] = static_cast<std::uint8_t>(t);
    b[4] = static_cast<std::uint8_t>(t >> 40);
    b[5] = static_cast<std::uint8_t>(t >> 32);
    // The upper half of this byte is the version, 1 for time-based, so just four bits are left for
    // the time. The mask keeps higher time bits from spoiling the version.
    b[6] = static_cast<std::uint8_t>(0x10 | ((t >> 56) & 0x0F));
    b[7] = static_cast<std::uint8_t>(t >> 48);
    // The top bits 10 mark the standard identifier layout. Nothing here is random: two calls with
    // the same time give equal identifiers, so a test that needs distinct messages must pass
    // distinct times.
    b[8] = 0x80;
    b[15] = 1;
    return dazererkit::UUID(b);
}

// Builds the service over the two fake engines and a real store for each test. Queues that the
// service would run elsewhere run in place here, so much of its work is finished when a call
// returns; delayed work waits for the loop's clock, which the tests move by hand.
class Messaging : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        repository = std::make_shared<framework::ChatRepository>();
        // An ASSERT, because nothing after it makes sense without an open store. The 32 equal
        // bytes are a test key; a test that opens another store on this repository passes its own.
        ASSERT_TRUE(repository->openStore((folder->path() / "repo.db").string(), std::vector<std::uint8_t>(32, 7)).ok());
        VelistoMessageHandler::Environment env;
        env.engine = connection;
        env.logger = logger;
        // The lambda reads the member at each call, so a test can switch between foreground and
        // background halfway through. The encryption switch further down works the same way.
        env.applicationState = [this] { return appState; };
        env.background = [](std::function<void()> work) { work(); };
        env.lockFolder = folder->path() / "lock";
        std::filesystem::create_directories(env.lockFolder);
        service = VelistoMessageHandler::make(env);
        app::VelistoMessagingEnvironment messaging;
        messaging.engine = engine;
        messaging.appRepository = repository;
        messaging.notifications = notifications;
        // Flattens an event into one line that a test can compare as a whole. The map hands out
        // its keys in sorted order, so code comes before msgType, as in "outgoingCommandError
        // code=-999 msgType=1".
        messaging.trackEvent = [this](const std::string& name, const std::map<std::string, std::string>& meta) {
            std::string text = name;
            for (const auto& [k, v] : meta) text += " " + k + "=" + v;
            std::lock_guard lock(eventsMutex);
            events.push_back(text);
        };
        messaging.chatEncryptionDisabled = [this] { return encryptionOff; };
        messaging.regenerateTimelinesFromCache = [this] { ++timelineRebuilds; };
        messaging.syncServerSettings = [this] { ++settingsSyncs; };
        // Running the work in place means a message given to the receive handler is stored by the
        // time the handler returns, and its result can be checked without pumping the loop first.
        messaging.concurrentMessageQueue = [](std::function<void()> work) { work(); };
        messaging.background = [](std::function<void()> work) { work(); };
        messaging.attachments.logger = logger;
        messaging.attachments.cachesFolder = folder->path() / "caches";
        messaging.attachments.documentsFolder = folder->path() / "documents";
        service->installMessaging(messaging);
    }
    void TearDown() override {
        // The order matters. The service goes first, then whatever it left on the loop runs while
        // the store is still open, and just then is the store closed and the base fixture taken
        // down.
        service.reset();
        loop->runPending();
        repository->closeStore();
        ServiceFixture::TearDown();
    }
    // A stored outgoing message to bob in the given state.
    std::shared_ptr<framework::VelistoMessageModel> stored(std::optional<State> state, const std::string& to = "bob@x") {
        // The identifier is fresh on each call. Receiver and conversation get the same address,
        // which makes `to` the partner whose receipts and reports may move this message.
        auto m = repository->createMessage(dazererkit::UUID::timeBased());
        m->setOutgoing(true);
        m->setReceiverName(to);
        m->setConversationName(to);
        m->setContent("hi");
        m->setState(state);
        EXPECT_TRUE(repository->save(m).ok());
        return m;
    }
    // Reads the message from the repository again, so the answer reflects what was saved and not
    // an object the test still holds. A message that cannot be loaded and one without a state both
    // give nullopt; tests for absence therefore ask loadEvent directly.
    std::optional<State> stateOf(const dazererkit::UUID& id) {
        auto loaded = repository->loadEvent(id.uuidString());
        return loaded ? (*loaded)->state() : std::nullopt;
    }
    // Brings a command or a synchronisation record in through the receive handler and returns the
    // handler's answer. The kind lands in the part that asSync picks, and the partner is used for
    // a synchronisation alone; with a plain command it is ignored.
    int32_t deliver(const std::string& from, const std::optional<std::string>& msgId, const std::string& kind,
                    bool asSync, std::optional<std::string> partner = std::nullopt) {
        dazererkit::ReceiveMessageModel model;
        model.address = from;
        model.msgId = msgId;
        dazererkit::CommandOrSyncModel cos;
        if (asSync) {
            cos.sync = std::make_shared<dazererkit::SynchronizeDataModel>();
            cos.sync->command = kind;
            cos.sync->orField = partner;
        } else {
            cos.cmd = std::make_shared<dazererkit::CommandDataModel>();
            cos.cmd->command = kind;
        }
        return engine->receive(model, std::nullopt, cos);
    }
    // An encrypted message with the text "hello". Sender and device together give the key
    // "bob@x/77", which is also what receiveError uses by default, so such a message can answer a
    // re-key caused by such an error.
    dazererkit::ReceiveMessageModel incoming(const dazererkit::UUID& id, const std::string& from = "bob@x") {
        dazererkit::ReceiveMessageModel model;
        model.address = from;
        model.msgId = id.uuidString();
        model.content = "hello";
        model.sec = true;
        model.devId = "77";
        return model;
    }
    std::vector<std::string> takeEvents() {
        std::lock_guard lock(eventsMutex);
        return std::exchange(events, {});
    }
    // Sends an encrypted message to bob and returns the completion's result. The callback
    // `meanwhile` runs after the loop's pending work but before the clock moves, which is the
    // place to report a status in time; the 2600 ms then pass the 2.5 s limit by 100 ms.
    std::optional<std::string> sendAndWait(const std::string& text, std::function<void()> meanwhile = {}) {
        // Two levels of optional keep two questions apart: the outer one is filled when the
        // completion ran, the inner one is empty on success and holds the error text otherwise. A
        // successful send thus returns nullopt, while a completion that did not run returns "no
        // result".
        std::optional<std::optional<std::string>> result;
        service->sendMessage(text, "bob@x", true, std::nullopt, [&](std::optional<std::string> r) { result = r; });
        loop->runPending();
        if (meanwhile) meanwhile();
        loop->advance(std::chrono::milliseconds(2600));
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::string("no result"));
    }
    // The engine reports that the server refused the message `id`, in the name of `from`.
    void reportRefused(const dazererkit::UUID& id, const std::string& from = "bob@x") {
        // A nonzero status code makes this report a refusal. It is the last argument of the state
        // handler, and the other three stay empty so that nothing but the report is processed.
        dazererkit::SendMessageStatusModel report;
        report.address = from;
        report.msgId = id.uuidString();
        report.statusCode = C::XMPP_CANNOT_SEND;
        report.messageType = C::MSG_NORMAL;
        engine->state(std::nullopt, std::nullopt, std::nullopt, report);
    }
    // The defaults describe a failed normal message from bob's device 77. Type 0 stands for a
    // normal message; a test passes another type to stand for a command.
    dazererkit::ReceiveMsgErrorModel receiveError(const std::string& id, int64_t code, const std::string& from = "bob@x",
                                                  const std::string& device = "77", int64_t type = 0) {
        return {from, device, id, type, 0, code, "failed"};
    }

    std::shared_ptr<ConnectionEngine> connection = std::make_shared<ConnectionEngine>();
    std::shared_ptr<FakeMessagingEngine> engine = std::make_shared<FakeMessagingEngine>();
    std::shared_ptr<RecordingNotificationManager> notifications = std::make_shared<RecordingNotificationManager>();
    std::shared_ptr<framework::ChatRepository> repository;
    std::shared_ptr<VelistoMessageHandler> service;
    platform::AppState appState = platform::AppState::active;
    std::mutex eventsMutex;
    std::vector<std::string> events;
    bool encryptionOff = false;
    int timelineRebuilds = 0;
    int settingsSyncs = 0;
};

// Walks one message through sent, delivered and read, then checks what repeated or late receipts
// do, and finally runs the remaining kinds through a table that compares engine calls, settings
// synchronisations and log output.
TEST_F(Messaging, CommandsAndSynchronisationMoveStatesByTheTable) {
    auto m = stored(State::sent);
    const auto id = m->eventIdentifier().uuidString();
    deliver("bob@x", id, "dr", false);
    EXPECT_EQ(stateOf(m->eventIdentifier()), State::delivered);
    deliver("bob@x", id, "rr", false);
    EXPECT_EQ(stateOf(m->eventIdentifier()), State::read);
    const auto readTime = (*repository->loadEvent(id))->readTime();
    ASSERT_TRUE(readTime);
    deliver("bob@x", id, "rr", false);
    EXPECT_EQ((*repository->loadEvent(id))->readTime(), readTime);  // no new read time
    // A late "dr" must not take a read message back to delivered. The log count shows that the
    // receipt was matched to the message and turned down, and not merely lost on the way.
    deliver("bob@x", id, "dr", false);
    EXPECT_EQ(stateOf(m->eventIdentifier()), State::read);
    EXPECT_EQ(capture->count("Did Receive deliveryReceipt for Message that is already Read. will ignore."), 1);

    // A "dr" moves an error message to delivered; an own device's "rr"
    // names the partner in "or".
    auto failed = stored(State::error, "carol@x");
    deliver("me@x", failed->eventIdentifier().uuidString(), "dr", true, "carol@x");
    EXPECT_EQ(stateOf(failed->eventIdentifier()), State::delivered);
    deliver("me@x", failed->eventIdentifier().uuidString(), "rr", true, "carol@x");
    EXPECT_EQ(stateOf(failed->eventIdentifier()), State::read);

    // One kind with its expected effects. A null log means the kind must not write any line at
    // all; otherwise the text must equal the last line written.
    struct Row {
        const char* kind;
        bool asSync;
        std::vector<std::string> calls;
        int syncs;
        const char* log;
    };
    const std::vector<Row> rows{
        {"nctx", false, {"rescan bob@x"}, 0, "Received new Context for user bob@x"},
        {"scan", false, {"rescan bob@x"}, 0, "Received Try Rescan for user bob@x"},
        {"nctx", true, {"rescan me@x"}, 0, "Received new Context for user me@x"},
        {"scan", true, {"rescan me@x"}, 0, "Received Try Rescan for user me@x"},
        {"sfc", false, {}, 0, "ignoring statusFixedChanged from other "},
        {"sfc", true, {}, 1, "Handle statusFixedChanged will sync settings"},
        {"ping", false, {}, 0, nullptr},
        {"dm", true, {}, 0, nullptr},
        {"om", false, {}, 0, nullptr},
        {"what", false, {}, 0, nullptr},
    };
    for (const auto& row : rows) {
        // Calls and counter are cleared for each row, so that what one row caused cannot satisfy
        // the next. The log cannot be cleared this way, hence its length is noted before the
        // delivery.
        engine->take();
        settingsSyncs = 0;
        const auto before = capture->lines().size();
        EXPECT_EQ(deliver(row.asSync ? "me@x" : "bob@x", id, row.kind, row.asSync, "bob@x"), 0);
        EXPECT_EQ(engine->take(), row.calls) << row.kind;
        EXPECT_EQ(settingsSyncs, row.syncs) << row.kind;
        const auto lines = capture->lines();
        if (row.log) EXPECT_EQ(lines.back().second, row.log) << row.kind;
        else EXPECT_EQ(lines.size(), before) << row.kind;
    }
    // Missing fields: no msgId, or a sync without "or", changes nothing.
    auto other = stored(State::sent);
    deliver("bob@x", std::nullopt, "rr", false);
    deliver("me@x", other->eventIdentifier().uuidString(), "rr", true, std::nullopt);
    EXPECT_EQ(stateOf(other->eventIdentifier()), State::sent);
    // A record with neither part is a normal message.
    dazererkit::ReceiveMessageModel plain = incoming(dazererkit::UUID::timeBased());
    // The optional is filled here but both of its pointers are null, which differs from the
    // nullopt the other tests pass. Both forms have to end in a stored message.
    engine->receive(plain, std::nullopt, dazererkit::CommandOrSyncModel{});
    EXPECT_EQ(stateOf(*dazererkit::UUID::parse(*plain.msgId)), State::delivered);
}

// Follows a received message from storing through its receipt to the notification 1.5 s later,
// then switches off one condition after another.
TEST_F(Messaging, AReceivedMessageIsStoredAcknowledgedAndNotified) {
    const auto first = dazererkit::UUID::timeBased();
    engine->receive(incoming(first), std::nullopt, std::nullopt);
    EXPECT_EQ(stateOf(first), State::delivered);
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"dr " + first.uuidString()}));
    EXPECT_EQ(timelineRebuilds, 1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"incomingMessage"}));
    // The clock stops at 1400 ms, before the notification is due, and the next step brings it to
    // 1600 ms. The two checks thereby hold the delay to between these values.
    loop->advance(std::chrono::milliseconds(1400));
    EXPECT_TRUE(notifications->posted.empty());
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(notifications->posted, (std::vector<std::string>{first.uuidString()}));

    // The second message of the conversation rebuilds nothing; one read
    // within the 1.5 s is not notified.
    const auto second = dazererkit::UUID::timeBased();
    engine->receive(incoming(second), std::nullopt, std::nullopt);
    EXPECT_EQ(timelineRebuilds, 1);
    loop->runPending();
    // The clock has not moved since the second message came in, so the read arrives at the very
    // start of its 1.5 s wait. The 1600 ms that follow would have shown a notification that was
    // not called off.
    deliver("me@x", second.uuidString(), "rr", true, "bob@x");
    loop->advance(std::chrono::milliseconds(1600));
    EXPECT_EQ(notifications->posted.size(), 1u);
    // Reading a message withdraws its notifications even when none was posted yet; the first
    // message, still unread, is not touched.
    EXPECT_EQ(notifications->removed, (std::vector<std::string>{second.uuidString()}));

    // In the background nothing is notified; without encryption no receipt.
    appState = platform::AppState::background;
    encryptionOff = true;
    engine->take();
    const auto third = dazererkit::UUID::timeBased();
    engine->receive(incoming(third), std::nullopt, std::nullopt);
    loop->advance(std::chrono::seconds(2));
    EXPECT_EQ(notifications->posted.size(), 1u);
    EXPECT_TRUE(engine->take().empty());
    EXPECT_EQ(capture->count("Delivery Receipt is Disabled"), 1);

    // Without a sender nothing is stored.
    auto nobody = incoming(dazererkit::UUID::timeBased());
    nobody.address.reset();
    // The answer is 0 and not kReceiveNotStored, although nothing was saved: that other value is
    // for messages that should be offered again, and this one would fail in the same way each
    // time.
    EXPECT_EQ(engine->receive(nobody, std::nullopt, std::nullopt), 0);
    EXPECT_FALSE(repository->loadEvent(*nobody.msgId));
}

// Tries both sides of the limit and a missing size. 1048576 is 1024 times 1024 and still fetched,
// one byte more is not, and an unknown size does not prevent the fetch.
TEST_F(Messaging, OnlyAttachmentsOfAtMostOneMebibyteAreFetchedAtOnce) {
    struct Row {
        std::optional<int64_t> chunkSize;
        int fetched;
    };
    // Adds up over the rows, because the captured log is not cleared between them. The expected
    // number of log lines is 1 after the first row, still 1 after the second and 2 after the
    // third.
    int fetches = 0;
    for (const Row& row : {Row{1048576, 1}, Row{1048577, 0}, Row{std::nullopt, 1}}) {
        dazererkit::AttachmentDescriptorModel descriptor;
        descriptor.chunkSize = row.chunkSize;
        dazererkit::ChunkDescriptorEncryptionModel chunk;
        chunk.filename = "c1";
        descriptor.chunks = std::vector{chunk};
        descriptor.baseUriRemote = "https://elsewhere.invalid/";
        engine->receive(incoming(dazererkit::UUID::timeBased()), descriptor, std::nullopt);
        // The fetch is refused (no configured server) and logged.
        fetches += row.fetched;
        // For the second row this holds at once, since the count is already 1, so the wait alone
        // would not notice a fetch that starts late. The exact count after the loop covers that.
        EXPECT_TRUE(waitFor([&] { return capture->count("Error in Loading Attachment") == fetches; }));
    }
    loop->advance(std::chrono::seconds(2));
    EXPECT_EQ(capture->count("Error in Loading Attachment"), 2);
}

// Covers the four ends a send can have: status in time, status too late, a plain message that
// needs no status, and a hand-off the engine refuses.
TEST_F(Messaging, SendingWaitsForTheStatusAtMostTwoAndAHalfSeconds) {
    // The status arrives: success.
    std::shared_ptr<framework::VelistoMessageModel> sent;
    auto result = sendAndWait("one", [&] {
        // A failed ASSERT leaves just this lambda. No report is then given, and the send ends as
        // "unknown", so the check of the result fails as well.
        ASSERT_FALSE(engine->calls.empty());
        auto list = repository->listConversationNames();
        // sendMessage does not tell the caller the identifier, so the test takes it from the
        // newest message of the conversation, which is the one just sent.
        auto loaded = repository->loadMessages("bob@x", dazererkit::StartingIndex::first(), 10,
                                               dazererkit::MessageConversationDirection::newestFirst);
        ASSERT_TRUE(loaded && !loaded->messages.empty());
        dazererkit::SendMessageStatusModel report;
        report.address = "bob@x";
        report.msgId = loaded->messages.front()->eventIdentifier().uuidString();
        report.statusCode = 0;
        report.messageType = 0;
        engine->state(std::nullopt, std::nullopt, std::nullopt, report);
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"send bob@x one secure"}));
    EXPECT_EQ(capture->count("will now say completion success"), 1);
    // No status in time: unknown, and the stored message shows it failed
    // (with its resend) until a late status moves it on.
    EXPECT_EQ(sendAndWait("two"), "unknown");
    EXPECT_EQ(capture->count("unknown in Timeout found."), 1);
    // Asks the store anew on each call, so the state after a late report is the saved one. It
    // gives null when nothing can be loaded, which is why the first use is followed by an ASSERT.
    const auto newest = [&] {
        auto loaded = repository->loadMessages("bob@x", dazererkit::StartingIndex::first(), 1,
                                               dazererkit::MessageConversationDirection::newestFirst);
        return loaded && !loaded->messages.empty() ? loaded->messages.front() : nullptr;
    };
    auto two = newest();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->state(), dazererkit::MessageStateModel::error);
    EXPECT_TRUE(app::canResendMessage(*two));
    dazererkit::SendMessageStatusModel late;
    late.address = "bob@x";
    late.msgId = two->eventIdentifier().uuidString();
    late.statusCode = 0;
    late.messageType = 0;
    // The completion has already answered "unknown" by now. The late report changes the stored
    // message alone, from error to sent.
    engine->state(std::nullopt, std::nullopt, std::nullopt, late);
    loop->runPending();
    EXPECT_EQ(newest()->state(), dazererkit::MessageStateModel::sent);
    // A plain message is sent by the engine at once and never reported:
    // taken is sent.
    std::optional<std::optional<std::string>> plain;
    service->sendMessage("plain", "bob@x", false, std::nullopt, [&](std::optional<std::string> r) { plain = r; });
    loop->runPending();
    // 100 ms is far below the 2.5 s limit, so a completion seen here cannot have come from the
    // timeout.
    loop->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, std::nullopt);
    EXPECT_EQ(newest()->state(), dazererkit::MessageStateModel::sent);
    engine->take();
    // The engine refuses: its error, message in error.
    engine->sendError = "refused";
    EXPECT_EQ(sendAndWait("three"), "refused");
}

// A send without a connection asks for one, and its target state outlives the send by a few
// seconds. In the background the earlier target then comes back; in the foreground it does not.
TEST_F(Messaging, ADisconnectedSendReconnectsOnceAndRestoresTheStateInTheBackground) {
    engine->isConnected = false;
    appState = platform::AppState::background;
    std::optional<std::optional<std::string>> result;
    // Sets the target that has to be restored later. Without this step there would be no
    // difference to see after the send.
    service->update(Target::disconnected, false, [] {});
    service->sendMessage("x", "bob@x", false, std::nullopt, [&](std::optional<std::string> r) { result = r; });
    loop->runPending();
    EXPECT_EQ(service->targetConnectionState(), Target::connected);
    // One send must lead to exactly one connection request. The service now waits for the answer,
    // which the test gives as a timeout.
    ASSERT_EQ(connection->pending.size(), 1u);
    auto answer = std::move(connection->pending.front());
    connection->pending.pop_front();
    answer(dazererkit::MessageHandlerError(dazererkit::MessageHandlerError::Case::timeout));
    loop->runPending();
    ASSERT_TRUE(result);
    // The sender gets the general connection error, not the timeout that caused it. The message
    // itself was stored before the attempt, so it remains in the conversation in the error state.
    EXPECT_EQ(*result, "couldNotConnectXMPP");
    auto loaded = repository->loadMessages("bob@x", dazererkit::StartingIndex::first(), 10,
                                           dazererkit::MessageConversationDirection::newestFirst);
    ASSERT_TRUE(loaded && loaded->messages.size() == 1);
    EXPECT_EQ(loaded->messages.front()->state(), State::error);
    // The restore is held to between 4.9 s and 5.1 s of clock time: at the first step the target
    // is still connected, 200 ms later it is back to disconnected.
    loop->advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(service->targetConnectionState(), Target::connected);
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(service->targetConnectionState(), Target::disconnected);

    // In the foreground the state stays connected.
    appState = platform::AppState::active;
    // Cleared so that the check further down can be met just by the completion of the second send
    // and not by what the first one left.
    result.reset();
    service->update(Target::disconnected, false, [] {});
    service->sendMessage("y", "bob@x", false, std::nullopt, [&](std::optional<std::string> r) { result = r; });
    loop->runPending();
    // Answers whatever requests are queued, also those that an answer itself brings about. Each
    // completion is moved out of the queue before it is called, so a new request can be added
    // during the call.
    while (!connection->pending.empty()) {
        auto c = std::move(connection->pending.front());
        connection->pending.pop_front();
        c(dazererkit::MessageHandlerError(dazererkit::MessageHandlerError::Case::timeout));
        loop->runPending();
    }
    loop->advance(std::chrono::seconds(6));
    EXPECT_TRUE(result);
    EXPECT_EQ(service->targetConnectionState(), Target::connected);
    // Waiting 6 s passes the point of the restore. The log line proves that the restore step was
    // reached and declined because of the foreground, and was not simply missing.
    EXPECT_EQ(capture->count("Will not Update connection State back. App not in Background"), 1);
}

// The read mark is set before the receipt can leave, so it must be taken back when the receipt
// cannot be sent at all.
TEST_F(Messaging, AReadReceiptIsTriedFourTimesThenTheReadMarkIsUndone) {
    const auto id = dazererkit::UUID::timeBased();
    engine->receive(incoming(id), std::nullopt, std::nullopt);
    auto message = *repository->loadEvent(id.uuidString());
    engine->take();
    engine->isStarted = false;
    service->scheduleReadReceipt(message);
    EXPECT_EQ(stateOf(id), State::read);
    // The first try is made when the receipt is scheduled, and the three steps of 3 s bring one
    // more each. Tries one to three announce another attempt and the fourth gives up, which
    // explains the counts 3 and 1 below.
    for (int i = 0; i < 3; ++i) loop->advance(std::chrono::seconds(3));
    EXPECT_EQ(capture->count("Cannot send read receipt right now. will try againt in 3 Seconds"), 3);
    EXPECT_EQ(capture->count("Cannot send read receipt right now. will try to unmark read"), 1);
    EXPECT_EQ(stateOf(id), State::delivered);
    EXPECT_FALSE((*repository->loadEvent(id.uuidString()))->readTime());
    EXPECT_EQ(notifications->removed.size(), 2u);  // marked, then unmarked

    // Started: sent at once. Error messages and encryption off: read, no receipt.
    engine->isStarted = true;
    // The mark was undone before, so the same message can be scheduled again. With the engine
    // started no clock time is needed for the receipt to go out.
    service->scheduleReadReceipt(message);
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"rr " + id.uuidString()}));
    const auto other = dazererkit::UUID::timeBased();
    engine->receive(incoming(other), std::nullopt, std::nullopt);
    engine->take();
    encryptionOff = true;
    service->scheduleReadReceipt(*repository->loadEvent(other.uuidString()));
    EXPECT_TRUE(engine->take().empty());
    EXPECT_EQ(stateOf(other), State::read);
    EXPECT_EQ(capture->count("Read Receipt is Disabled"), 1);
}

// Receipts and send refusals move a message only when they come from its
// partner (any case, any resource; a refusal also from the partner's server):
// anybody else who learned a message's identifier changes nothing, with one
// line each.
TEST_F(Messaging, OnlyTheMessagesPartnerMovesItsState) {
    struct Row {
        const char* name;
        std::string from;
        bool receiptMoves;
        bool refusalMoves;
    };
    const Row rows[] = {
        {"the partner", "bob@x", true, true},
        {"the partner's device, in capitals", "Bob@X/phone", true, true},
        {"an outsider", "carol@x", false, false},
        {"an outsider named like the partner", "bob@x.evil", false, false},
        {"the partner's server", "x", false, true},
        {"another server", "evil", false, false},
    };
    const char* const kReceiptDropped = "A delivery receipt for a message of another conversation was dropped.";
    const char* const kReadDropped = "A read receipt for a message of another conversation was dropped.";
    const char* const kReportDropped = "A send report for a message of another conversation was dropped.";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log runs on across the rows, so each row remembers the counts at its start and
        // compares the differences.
        const int receipts = capture->count(kReceiptDropped);
        const int reads = capture->count(kReadDropped);
        const int reports = capture->count(kReportDropped);
        auto m = stored(State::sent);
        const auto id = m->eventIdentifier().uuidString();
        deliver(row.from, id, "dr", false);
        EXPECT_EQ(stateOf(m->eventIdentifier()), row.receiptMoves ? State::delivered : State::sent);
        deliver(row.from, id, "rr", false);
        EXPECT_EQ(stateOf(m->eventIdentifier()), row.receiptMoves ? State::read : State::sent);
        EXPECT_EQ(capture->count(kReceiptDropped) - receipts, row.receiptMoves ? 0 : 1);
        EXPECT_EQ(capture->count(kReadDropped) - reads, row.receiptMoves ? 0 : 1);
        // A second message is needed, because the partner's rows have already moved the first one
        // to read, and a refusal has to be judged against a message that is still sent.
        auto sent = stored(State::sent);
        reportRefused(sent->eventIdentifier(), row.from);
        EXPECT_EQ(stateOf(sent->eventIdentifier()), row.refusalMoves ? State::error : State::sent);
        EXPECT_EQ(capture->count(kReportDropped) - reports, row.refusalMoves ? 0 : 1);
    }
}

// The server sends a plain message back (its partner is gone): the refusal
// is reported on the engine's thread, on a loaded machine even before the
// hand-off has returned. Either way the message shows failed, and its sender
// hears of the failure.
TEST_F(Messaging, APlainMessageTheServerRefusesShowsFailedWhenEverTheRefusalComes) {
    for (const bool beforeTheHandOffReturns : {true, false}) {
        SCOPED_TRACE(beforeTheHandOffReturns ? "refused before the hand-off returned" : "refused after the hand-off");
        std::optional<dazererkit::UUID> sentId;
        // Learns the identifier at the moment of the hand-off. The hook is set again in each pass
        // because it refers to variables that live for that pass alone.
        engine->duringSend = [&](const dazererkit::UUID& id) {
            sentId = id;
            if (beforeTheHandOffReturns) reportRefused(id);
        };
        std::optional<std::optional<std::string>> result;
        service->sendMessage("plain", "bob@x", false, std::nullopt, [&](std::optional<std::string> r) { result = r; });
        // The hand-off has taken place inside sendMessage, which is how the identifier is known
        // here. The refusal then arrives before the loop has run the rest of the send, so the
        // completion must still take it into account.
        if (!beforeTheHandOffReturns && sentId) reportRefused(*sentId);
        loop->runPending();
        loop->advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(sentId.has_value());
        EXPECT_EQ(stateOf(*sentId), State::error);
        ASSERT_TRUE(result.has_value());
        // An empty inner value would mean success. The refusal came first in both passes, so the
        // sender has to get an error text.
        EXPECT_NE(*result, std::nullopt) << "a refused message was reported sent";
    }
}

// Checks in turn the state a report sets, the event it is tracked as, and the key errors that make
// the service scan the partner's devices again.
TEST_F(Messaging, SendReportsSetStatesTrackEventsAndRescanOncePerWindow) {
    auto delivered = stored(State::delivered);
    auto read = stored(State::read);
    // Sends one report about the given message. Code, type and address can each be left out, so
    // that incomplete reports can be tried too; the address is bob's unless a call passes nullopt.
    auto report = [&](const std::shared_ptr<framework::VelistoMessageModel>& m, std::optional<int64_t> code,
                      std::optional<int64_t> type, std::optional<dazererkit::MessageHandlerError> error = std::nullopt,
                      std::optional<std::string> address = std::string("bob@x")) {
        dazererkit::SendMessageStatusModel r;
        r.address = address;
        r.msgId = m->eventIdentifier().uuidString();
        r.statusCode = code;
        r.messageType = type;
        engine->state(std::nullopt, error, std::nullopt, r);
    };
    // A success report sets even a delivered message to sent, while a read one stays read. Both
    // reports are still tracked as outgoingMessageSent.
    report(delivered, 0, 0);
    report(read, 0, 0);
    EXPECT_EQ(stateOf(delivered->eventIdentifier()), State::sent);
    EXPECT_EQ(stateOf(read->eventIdentifier()), State::read);
    // A report without a status code counts as a failure, and the event shows -999 in its place.
    // Type 1 makes it a command in the event name, yet the message's state becomes error all the
    // same.
    report(delivered, std::nullopt, 1);
    EXPECT_EQ(stateOf(delivered->eventIdentifier()), State::error);
    report(delivered, -5, 0);
    report(delivered, 0, 2);
    report(delivered, 0, 0, std::nullopt, std::nullopt);  // no address: nothing
    // Six reports were made and five events are expected, in the order of the reports. The one
    // without an address leaves no event.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"outgoingMessageSent", "outgoingMessageSent",
                                                      "outgoingCommandError code=-999 msgType=1",
                                                      "outgoingMessageError code=-5", "outgoingCommandSent msgType=2"}));
    engine->take();
    using E = dazererkit::MessageHandlerError;
    // Three different key errors for the same user in quick succession have to share one rescan.
    for (int code : {C::NO_OT_KEY_FOUND, C::NO_SIGNED_KEY_FOUND, C::NO_KEY_BUNDLE_XMPP_ERROR})
        report(delivered, -1, 0, E::withStatusCode(code));
    EXPECT_TRUE(waitFor([&] { return capture->count("Rescan User Devices bob@x") == 1; }));
    // The window's timer is armed on the main queue once the start action
    // has returned on the pool.
    for (int i = 0; i < 20; ++i) {
        // Real and fake time take turns: the sleep gives the pool thread a chance to arm the
        // timer, the 16 s let an armed timer run out. In whichever round it is armed, a later one
        // can end the window.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop->advance(std::chrono::seconds(16));
    }
    // The window is over, so the same kind of error leads to a second rescan. If it were still
    // open, the count would stay at 1 and the wait would fail.
    report(delivered, -1, 0, E::withStatusCode(C::NO_OT_KEY_FOUND));
    EXPECT_TRUE(waitFor([&] { return capture->count("Rescan User Devices bob@x") == 2; }));
    // This code is answered with the command "scan" to the partner, which asks the other side to
    // act; the count for bob's rescans must still be 2.
    report(delivered, -1, 0, E::withStatusCode(C::NO_KEY_DATA_FOR_DEV));
    auto calls = engine->take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rescan bob@x"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "command scan bob@x"), 1);
}

// Goes from errors that are merely logged, through those that are repaired without a message, to
// those that also store an error message for the reader.
TEST_F(Messaging, ReceiveErrorsStoreErrorMessagesAndReKeyOncePerDevice) {
    // One point in time serves the whole test, and uuidAt gives the same identifier for it each
    // time. This works because none of the reports that use it unchanged stores a message;
    // otherwise the next one would be taken for an error about an existing message.
    const auto now = std::chrono::system_clock::now();
    // Reports one receive error and moves the clock by 1.6 s, so that delayed follow-up work has
    // run before the checks look at the calls.
    auto failAndSettle = [&](const dazererkit::ReceiveMsgErrorModel& e) {
        engine->state(std::nullopt, std::nullopt, e, std::nullopt);
        loop->advance(std::chrono::milliseconds(1600));
    };
    // Duplicate: one line, nothing else.
    failAndSettle(receiveError(uuidAt(now).uuidString(), C::DUPLICATE_MESSAGE_RECEIVED));
    EXPECT_TRUE(engine->take().empty());
    EXPECT_EQ(capture->count("ReceiveMessage Error Received Duplicate. Will not Display. bob@x"), 1);
    // Existing message, and a command: logged, no repair.
    auto existing = stored(State::sent);
    failAndSettle(receiveError(existing->eventIdentifier().uuidString(), C::MAC_CHECK_FAILED));
    failAndSettle(receiveError(uuidAt(now).uuidString(), C::MAC_CHECK_FAILED, "bob@x", "77", 1));
    EXPECT_TRUE(engine->take().empty());
    EXPECT_EQ(capture->count("ReceiveMessage Error for Message that exists"), 1);
    EXPECT_EQ(capture->count("ReceiveMessage Error for messsage Type != 0"), 1);
    // No UUID: rescan and "scan", nothing else.
    failAndSettle(receiveError("not-a-uuid", C::MAC_CHECK_FAILED));
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"rescan bob@x", "command scan bob@x"}));
    // The own user: repairs by code, no error message.
    const auto own = uuidAt(now);
    failAndSettle(receiveError(own.uuidString(), C::NO_KEY_DATA_FOR_DEV, "me@x"));
    // The whole list is compared, so a re-key of the own device or any other additional call would
    // make this fail.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"rescan me@x", "command scan me@x", "rescan me@x"}));
    EXPECT_FALSE(repository->loadEvent(own.uuidString()));

    // MAC failures: error messages dated by the identifier within 90 days,
    // one re-key per device until it sends an encrypted message.
    const auto old = uuidAt(now - std::chrono::hours(24 * 100));
    // 100 days lie outside the 90 days and 10 days inside them, so the two messages take different
    // ways to their creation date.
    const auto recent = uuidAt(now - std::chrono::hours(24 * 10));
    failAndSettle(receiveError(old.uuidString(), C::MAC_CHECK_FAILED));
    failAndSettle(receiveError(recent.uuidString(), C::MAC_CHECK_FAILED));
    auto calls = engine->take();
    // Both failures came from bob's device 77. The first one put "bob@x/77" into the set of
    // re-keyed devices, and the second found it there.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rekey bob@x/77"), 1);
    EXPECT_EQ(service->devicesReKeyed(), (std::set<std::string>{"bob@x/77"}));
    auto oldMessage = *repository->loadEvent(old.uuidString());
    auto recentMessage = *repository->loadEvent(recent.uuidString());
    EXPECT_TRUE(oldMessage->isErrorMessage());
    EXPECT_EQ(oldMessage->state(), State::error);
    EXPECT_EQ(oldMessage->content(), framework::L10n::receiveMessageDefaultMessage());
    // The old message is dated at about the time of the report, since its identifier is too far
    // back. The recent one keeps the time in its identifier, 240 hours or 10 days before now.
    EXPECT_LT(std::chrono::abs(*oldMessage->creationDate() - now), std::chrono::minutes(1));
    EXPECT_LT(std::chrono::abs(*recentMessage->creationDate() - (now - std::chrono::hours(240))), std::chrono::seconds(2));
    // No delivery receipt for error messages.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.rfind("dr ", 0) == 0; }), 0);
    engine->receive(incoming(dazererkit::UUID::timeBased()), std::nullopt, std::nullopt);
    // An encrypted message from the same device shows that the keys work again and takes the
    // device out of the set. The error that follows can therefore cause a new re-key.
    EXPECT_TRUE(service->devicesReKeyed().empty());
    EXPECT_EQ(capture->count("Got message from bob@x/77, re-key command successful"), 1);
    // One hour back gives an identifier not used before, and the different error code shows that
    // the re-key is not tied to failed MAC checks.
    failAndSettle(receiveError(uuidAt(now - std::chrono::hours(1)).uuidString(), C::NO_OT_KEY_FOUND_BOB));
    calls = engine->take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rekey bob@x/77"), 1);

    // Encryption off: repairs still run, no error message.
    encryptionOff = true;
    const auto quiet = uuidAt(now);
    // Another user and device, because "bob@x/77" is in the set again after the last error and its
    // re-key would be held back.
    failAndSettle(receiveError(quiet.uuidString(), C::MAC_CHECK_FAILED, "dave@x", "5"));
    calls = engine->take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rekey dave@x/5"), 1);
    EXPECT_FALSE(repository->loadEvent(quiet.uuidString()));
    EXPECT_EQ(capture->count("Received Error Message. Will ignore in Non Encyptionmode."), 1);
}

// A full file system holds received messages back with the library: it is
// asked to offer them again soon and sooner than the usual 15 s, and at once
// when a write succeeds again.
TEST_F(Messaging, MessagesHeldBackByAFullDiskAreAskedForAgainOnceThereIsRoom) {
    // A file system of 1 MiB that the test can fill up and free again, which makes the writes fail
    // for real and not through a fake.
    testsupport::SmallFileSystem small(1024 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    repository->closeStore();
    // The same repository object opens another store, so the service goes on using it without
    // being installed again. The store in the private folder has to be closed first.
    ASSERT_TRUE(repository->openStore((small.path() / "repo.db").string(), std::vector<std::uint8_t>(32, 7)).ok());
    stored(State::delivered);  // the conversation exists
    small.fill();

    auto held = incoming(dazererkit::UUID::timeBased());
    held.content = std::string(64 * 1024, 'h');
    engine->take();
    // This answer leaves the message with the library. Any other handling would lose it, as
    // nothing was saved and no receipt was sent.
    EXPECT_EQ(engine->receive(held, std::nullopt, std::nullopt), VelistoMessageHandler::kReceiveNotStored);
    EXPECT_EQ(capture->count("Message store is full"), 1);
    EXPECT_EQ(notifications->posted, (std::vector<std::string>{"store full"}));
    EXPECT_EQ(capture->count("retry in 1 s"), 1);
    EXPECT_TRUE(engine->take().empty()) << "no receipt for a message not stored";

    // The back-off doubles while there is no room; the user is told once.
    loop->advance(std::chrono::seconds(1));
    // The timer does no more than ask for the held messages. This engine just records the request,
    // so the test itself offers the message again on the next line.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"offer again"}));
    EXPECT_EQ(engine->receive(held, std::nullopt, std::nullopt), VelistoMessageHandler::kReceiveNotStored);
    EXPECT_EQ(capture->count("retry in 2 s"), 1);
    EXPECT_EQ(capture->count("Message store is full"), 1);
    EXPECT_EQ(notifications->posted.size(), 1u);

    // Room again: the next write that succeeds asks at once, before the timer.
    small.release();
    const auto other = dazererkit::UUID::timeBased();
    // A short message from the same sender is the write that succeeds, and its answer is the
    // ordinary 0.
    EXPECT_EQ(engine->receive(incoming(other), std::nullopt, std::nullopt), 0);
    loop->runPending();
    // The clock has not moved since the 2 s retry was set, so the request can come just from the
    // successful write. It stands before the receipt because the store's recovery is noticed as
    // soon as the message is saved.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"offer again", "dr " + other.uuidString()}));
    EXPECT_EQ(capture->count("Message store has room again"), 1);
    // The failed attempts left no trace of the held message, so it is now accepted like a new one.
    EXPECT_EQ(engine->receive(held, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(stateOf(*dazererkit::UUID::parse(*held.msgId)), State::delivered);

    // A later lack of room starts the back-off from its first step again.
    loop->advance(std::chrono::seconds(2));
    // Drops the calls of the recovery.
    engine->take();
    small.fill();
    auto later = incoming(dazererkit::UUID::timeBased());
    later.content = held.content;
    EXPECT_EQ(engine->receive(later, std::nullopt, std::nullopt), VelistoMessageHandler::kReceiveNotStored);
    loop->advance(std::chrono::seconds(2));
    // The first line came from the earlier shortage, the second from this one. A back-off that
    // went on from its old step would name a longer time, and the count would stay at 1.
    EXPECT_EQ(capture->count("retry in 1 s"), 2);
}

}  // namespace
