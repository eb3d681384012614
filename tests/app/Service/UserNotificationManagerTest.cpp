// The notification manager against a real notification server on a private
// session bus: posting, replacing and removing, taps and replies coming
// back as D-Bus signals, and the decision how a notification is shown while
// the program is active. Main-queue steps run on the hand-pumped loop.

#include <gtest/gtest.h>

#include "PayloadFixtures.h"
#include "ServiceTestSupport.h"
#include "app/Models/CallItem.h"
#include "app/Models/PersonalTimeline.h"
#include "app/Service/UserNotification/QVRUserNotificationManager.h"
#include "framework/DazErer/VelistoMessageModel.h"
#include "framework/Intents/IntentInteractionManager.h"
#include "framework/L10n/L10n.h"
#include "testsupport/DbusSession.h"
#include "testsupport/NotificationServer.h"

namespace {

using app::QVRUserNotificationManager;
using Presentation = platform::UserNotificationPresentation;

// Builds the manager over a real notification centre, which talks to a test server on its own bus.
// The other collaborators are lambdas that record calls or return members, so a test changes
// behaviour by setting timeline, chatDisabled or active and reads results from shown, lookups,
// events, sent and the counters.
class NotificationManager : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // The bus comes first, then the server on it, then the centre that connects to it; each
        // step needs the one before.
        auto session = testsupport::DbusSession::start();
        ASSERT_TRUE(session) << session.error();
        bus = std::move(session).value();
        // offerInlineReply() is virtual and is called here rather than in a constructor, so the
        // derived fixture's answer is the one that counts.
        auto started = testsupport::NotificationServer::start(*bus, {false, offerInlineReply()});
        ASSERT_TRUE(started) << started.error();
        server = std::move(started).value();
        // Given the private bus by address, so the notifications go to the test server and not to
        // the desktop of whoever runs the tests.
        center = std::make_unique<platform::UserNotificationCenter>(
            platform::UserNotificationCenter::Options{.busAddress = bus->address()});
        repository = std::make_shared<framework::ChatRepository>();
        ASSERT_TRUE(repository->openStore(repoPath(), key()).ok());
        QVRUserNotificationManager::Environment env;
        env.center = center.get();
        env.logger = logger;
        // Knows one contact, bob@x; for any other address the title has to come from the address
        // itself.
        env.contactNameForIMAddress = [](const std::string& address) -> std::optional<std::string> {
            if (address == "bob@x") return std::string("Bob Builder");
            return std::nullopt;
        };
        env.updateBadgeCount = [this] { ++badgeUpdates; };
        // Flattens an event into one line, the name followed by key=value pairs. The map is sorted
        // by key, so the text is the same on every run.
        env.trackEvent = [this](const std::string& name, const std::map<std::string, std::string>& meta) {
            std::string text = name;
            for (const auto& [k, v] : meta) text += " " + k + "=" + v;
            std::lock_guard lock(mutex);
            events.push_back(text);
        };
        env.openCallScene = [this] { ++callScenes; };
        env.isChatDisabled = [this] { return chatDisabled; };
        env.repository = [this] { return repository; };
        // Completes within the call with whatever timeline holds at that moment, which is null
        // unless the test has set it.
        env.timelineForNumber = [this](const std::string& number, QVRUserNotificationManager::TimelineCompletion c) {
            lookups.push_back("number " + number);
            c(timeline);
        };
        env.timelineForConversation = [this](const std::string& user) {
            lookups.push_back("conversation " + user);
            return timeline;
        };
        env.ownChatUser = [] { return std::string("me@x"); };
        env.applicationActive = [this] { return active; };
        env.sender.repository = [this] { return repository; };
        env.sender.isChatDisabled = [this] { return chatDisabled; };
        env.sender.logger = logger;
        env.sender.sendMessage = [this](const std::string& text, const std::string& to, bool secure,
                                        app::InAppMessageSender::Completion c) {
            std::lock_guard lock(mutex);
            sent.push_back(to + " " + text + (secure ? " secure" : ""));
            c(std::nullopt);
        };
        // Kept so that a test can copy it, change a few entries and build a second manager.
        baseEnv = env;
        manager = std::make_shared<QVRUserNotificationManager>(env);
        // Has the manager register its categories; without this step a chat notification would
        // carry no reply action.
        manager->checkAuthorizationAndRegisterNotifications([] {});
        manager->setNavigationCoordinator([this](std::shared_ptr<app::PersonalTimeline> t) { shown.push_back(t); });
    }
    // The manager goes first, then the steps it may have left on the main queue are run while the
    // repository is still open; only after that is the store closed and the base fixture taken
    // down.
    void TearDown() override {
        manager.reset();
        loop->runPending();
        repository->closeStore();
        ServiceFixture::TearDown();
    }
    virtual bool offerInlineReply() const { return true; }
    std::string repoPath() const { return (folder->path() / "repo.db").string(); }
    // A fixed key of 32 bytes, so a store closed in the middle of a test can be opened again with
    // the same one.
    static std::vector<std::uint8_t> key() { return std::vector<std::uint8_t>(32, 9); }

    // Makes an incoming, delivered message whose conversation is named after its sender, and saves
    // it before returning, so that the manager can find it in the repository.
    std::shared_ptr<framework::VelistoMessageModel> received(const std::string& from, const std::string& text) {
        auto m = repository->createMessage(dazererkit::UUID::timeBased());
        m->setSenderName(from);
        m->setConversationName(from);
        m->setContent(text);
        m->setState(dazererkit::MessageStateModel::delivered);
        // EXPECT rather than ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_TRUE(repository->save(m).ok());
        return m;
    }
    // Pumps the main loop (without moving the clock) until the predicate holds.
    bool settle(const std::function<bool()>& predicate) { return waitFor(predicate); }
    // Asks how a notification is to be shown and then moves the loop's clock by wait. An empty
    // result says that no decision was made in that time.
    std::optional<Presentation> decide(const platform::UserNotificationContent& content, std::chrono::milliseconds wait) {
        std::optional<Presentation> answer;
        manager->willPresent({"probe", 0, content}, [&](Presentation p) { answer = p; });
        loop->advance(wait);
        return answer;
    }

    QVRUserNotificationManager::Environment baseEnv;
    // Members are destroyed in reverse order of declaration, so the centre goes before the server
    // it talks to, and the server before the bus.
    std::unique_ptr<testsupport::DbusSession> bus;
    std::unique_ptr<testsupport::NotificationServer> server;
    std::unique_ptr<platform::UserNotificationCenter> center;
    std::shared_ptr<framework::ChatRepository> repository;
    std::shared_ptr<QVRUserNotificationManager> manager;
    std::shared_ptr<app::PersonalTimeline> timeline;
    std::vector<std::shared_ptr<app::PersonalTimeline>> shown;
    std::vector<std::string> lookups;
    // Guards events and sent, since the lambdas that fill them may be called off the test thread.
    std::mutex mutex;
    std::vector<std::string> events, sent;
    int badgeUpdates = 0;
    int callScenes = 0;
    bool chatDisabled = false;
    bool active = false;
};

// Same set-up, but the server does not offer inline replies.
class NotificationManagerWithoutReplies : public NotificationManager {
protected:
    bool offerInlineReply() const override { return false; }
};

// One call from now and one from three days ago: the first text ends in the bare time, the second
// carries a date as well, recognised by the comma and space between date and time.
TEST_F(NotificationManager, MissedCallsShowTheTimeTodayAndDateAndTimeBefore) {
    const auto now = std::chrono::system_clock::now();
    using Status = app::CallItem::Status;
    auto today = std::make_shared<app::CallItem>("1", Status::missed, "Anna", 0, "0301234", now, std::nullopt,
                                                 std::nullopt, false, false, false, std::string("030 1234"));
    auto earlier = std::make_shared<app::CallItem>("2", Status::missed, "Anna", 0, "0301234",
                                                   now - std::chrono::hours(24 * 3), std::nullopt, std::nullopt, false,
                                                   false, false, std::string("030 1234"));
    manager->generateMissedCallNotification(today);
    manager->generateMissedCallNotification(earlier);
    const auto seen = server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    // Takes what follows the last space, so for a text ending in 14:05 the five characters of the
    // time remain.
    const auto todayText = seen[0].body.substr(seen[0].body.rfind(' ') + 1);
    EXPECT_EQ(todayText.size(), 5u) << seen[0].body;  // HH:MM only
    EXPECT_NE(seen[1].body.find(", "), std::string::npos) << seen[1].body;
    EXPECT_EQ(seen[0].hints.at(platform::UserNotificationCenter::kCategoryHint), "kNotificationCategorMissedCall");
    const auto delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 2u);
    // The item carries the number in two spellings, 0301234 and 030 1234; the notification passes
    // on the second.
    EXPECT_EQ(delivered[0].content.userInfo.at("callernum"), "030 1234");
    EXPECT_EQ(delivered[0].content.threadIdentifier, "call_" + delivered[0].content.userInfo.at("displayname"));
    // Unlike a chat notification, which uses the message identifier, a missed call gets a UUID as
    // its request identifier.
    EXPECT_TRUE(dazererkit::UUID::parse(delivered[0].requestIdentifier));
}

// Walks through the life of a chat notification: posting it twice, an unknown sender, a message
// without a conversation, a removal asked for ahead of the posting, and the removal of a call
// notification.
TEST_F(NotificationManager, MessageNotificationsReplaceAndAreRemovedWhenDeliveredLate) {
    auto message = received("bob@x", "Hello there");
    manager->sendNewMessageNotification(message);
    manager->sendNewMessageNotification(message);
    auto seen = server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].summary, "Bob Builder");
    EXPECT_EQ(seen[0].body, "Hello there");
    // The server saw two posts, but the second names the first as the one it replaces, so a single
    // notification stays on screen.
    EXPECT_EQ(seen[1].replacesId, seen[0].id);
    auto delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].content.threadIdentifier, "bob@x");
    EXPECT_EQ(delivered[0].content.userInfo.at("mid"), message->eventIdentifier().uuidString());
    EXPECT_EQ(delivered[0].content.userInfo.at("id"), "bob@x");
    // An address without a contact is its own title; a message whose
    // conversation is gone gives nothing.
    auto stranger = received("zoe@x", "");
    manager->sendNewMessageNotification(stranger);
    seen = server->waitForNotifications(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].summary, "zoe@x");
    EXPECT_EQ(seen[2].body, "");
    auto orphan = std::make_shared<framework::VelistoMessageModel>(dazererkit::UUID::timeBased());
    // Created outside the repository, so it belongs to no conversation. That nothing was posted
    // shows further down, where the total is 4 and the fourth is the late message.
    manager->sendNewMessageNotification(orphan);

    // Removal starts before the next message's notification is delivered.
    auto late = received("bob@x", "late");
    manager->removeDeliveredNotifications(late);
    loop->advance(std::chrono::seconds(2));
    // Posted two seconds after its removal was asked for, so the removal must still be looking for
    // it at that point.
    manager->sendNewMessageNotification(late);
    const auto lateId = server->waitForNotifications(4).back().id;
    loop->advance(std::chrono::seconds(1));
    // The late notification is the one closed identifier; replacing bob's first notification did
    // not count as a close.
    EXPECT_EQ(server->closed(), (std::vector<std::uint32_t>{lateId}));
    EXPECT_TRUE(waitFor([&] { return badgeUpdates >= 1; }));
    // Leaves more time for stray work: nothing may be posted again once the removal is done.
    loop->advance(std::chrono::seconds(5));
    EXPECT_EQ(server->notifications().size(), 4u);

    // The incoming-call notification is closed by its request identifier.
    const auto call = dazererkit::UUID::timeBased();
    // The identifier must be INCOMINGCALL_ followed by the call's UUID text, because
    // removeIncomingCallNotification gets nothing but the UUID and has to arrive at the same
    // string.
    center->add("INCOMINGCALL_" + call.uuidString(), {"", "Call", "kAcceptableCallNotificationCategory"});
    const auto callId = server->waitForNotifications(5).back().id;
    manager->removeIncomingCallNotification(call);
    EXPECT_EQ(server->closed().back(), callId);
}

// Four taps lead to two timelines and one call scene. The missed call is looked up by number, the
// chat by its id entry, and the call notification opens the call scene without a lookup.
TEST_F(NotificationManager, TapsAreRoutedByCategory) {
    app::CallItem anna("1", app::CallItem::Status::missed, "Anna", 0, "0301234", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, false, false, false);
    timeline = std::make_shared<app::PersonalTimeline>(anna.makeContact());
    center->add("MC", {"", "missed", "kNotificationCategorMissedCall", "call_Anna", {{"callernum", "0301234"}}});
    center->add("CHAT", {"Bob", "hi", "kNotificationCategoryKeyUserChat", "bob@x", {{"id", "bob@x"}}});
    // A chat notification without an id entry; its tap must cause no lookup, which the exact list
    // of lookups below confirms.
    center->add("EMPTY", {"Bob", "hi", "kNotificationCategoryKeyUserChat", "", {}});
    center->add("CALL", {"", "call", "kAcceptableCallNotificationCategory"});
    const auto seen = server->waitForNotifications(4);
    ASSERT_EQ(seen.size(), 4u);
    // default is the action key the desktop notification protocol uses for a click on the
    // notification itself.
    for (const auto& n : seen) server->emit("ActionInvoked", n.id, "default");
    EXPECT_TRUE(waitFor([&] { return shown.size() == 2 && callScenes == 1; }));
    EXPECT_EQ(lookups, (std::vector<std::string>{"number 0301234", "conversation bob@x"}));
    for (const auto& t : shown) EXPECT_EQ(t, timeline);
    // Accept and decline only record a usage event.
    server->emit("ActionInvoked", seen[3].id, "kNotificationActionKeyAccept");
    // Action keys are compared as text, so this spelling has to match the one the manager
    // registers.
    server->emit("ActionInvoked", seen[3].id, "kNotificationActoinKeyDecline");
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return events.size() == 2;
    }));
    EXPECT_EQ(events, (std::vector<std::string>{"errorCallToUnimplementedFeature feature=UNNotificationResponse accept",
                                                "errorCallToUnimplementedFeature feature=UNNotificationResponse decline"}));
}

// Covers three states of the repository when a reply is sent: open, closed and opened later, and
// closed with chat disabled.
TEST_F(NotificationManager, AnInlineReplyIsSentAlsoWhenTheRepositoryOpensLater) {
    auto message = received("bob@x", "Lunch?");
    manager->sendNewMessageNotification(message);
    auto seen = server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    // Actions come as a flat list of key and label pairs: the default action with its label, then
    // the inline reply with its text from the table.
    EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", "", "inline-reply",
                                                         framework::L10n::answerToMesssageShort()}));
    server->emit("NotificationReplied", seen[0].id, "Yes!");
    // The log gives the length of the reply instead of its text; "Yes!" has 4 bytes.
    EXPECT_TRUE(waitFor([&] { return capture->count("Try to Send Message of 4 bytes") == 1; }));
    EXPECT_EQ(capture->count("Yes!"), 0) << "a reply's text is never logged";
    // The thread that took the reply arms the half-second delay after its
    // log line: the loop's clock moves on until the reply has gone out.
    EXPECT_TRUE(waitFor([&] {
        loop->advance(std::chrono::milliseconds(100));
        return !sent.empty();
    }));
    EXPECT_EQ(sent, (std::vector<std::string>{"bob@x Yes!"}));

    // Closed repository: the reply waits for the opening, then 0.5 s.
    repository->closeStore();
    server->emit("NotificationReplied", seen[0].id, "Later");
    EXPECT_TRUE(waitFor([&] { return capture->count("Will wait for open Database") == 1; }));
    // Two seconds is well beyond the half-second delay, so a reply that did not wait for the store
    // would have gone out by now.
    loop->advance(std::chrono::seconds(2));
    EXPECT_EQ(sent.size(), 1u);
    ASSERT_TRUE(repository->openStore(repoPath(), key()).ok());
    // The delay runs from the opening: at 400 ms nothing may have been sent, at 400 + 200 = 600 ms
    // the 500 ms are over and the reply is out.
    loop->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(sent.size(), 1u);
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(sent.back(), "bob@x Later");

    // Chat disabled and the repository closed: the reply fails at once.
    repository->closeStore();
    chatDisabled = true;
    // The outer optional tells whether the completion ran at all, the inner one holds the error
    // text, so both must be filled.
    std::optional<std::optional<std::string>> outcome;
    manager->messagerSender().send("bob@x", "Never", [&](std::optional<std::string> r) { outcome = r; });
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->has_value());
    ASSERT_TRUE(repository->openStore(repoPath(), key()).ok());
    loop->advance(std::chrono::seconds(1));
    // The failed reply must not be kept for later: after reopening the store and waiting a second,
    // the count is still that of the two earlier replies.
    EXPECT_EQ(sent.size(), 2u);
}

// The chat category is registered as usual, but since the server does not offer inline replies,
// just the default pair is sent.
TEST_F(NotificationManagerWithoutReplies, NoReplyActionWithoutInlineReply) {
    manager->sendNewMessageNotification(received("bob@x", "Hi"));
    const auto seen = server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].actions, (std::vector<std::string>{"default", ""}));
}

// Authorized and ephemeral ask for permission again and register the categories; an undetermined
// state asks but registers none. A denial shows its alert if call notifications are wanted, and
// provisional and unknown are merely logged. The completion runs exactly once whatever the state.
TEST_F(NotificationManager, PermissionStatesDecideWhatIsSetUp) {
    using Status = QVRUserNotificationManager::AuthorizationStatus;
    struct Row {
        Status status;
        bool wanted;
        int requests, alerts;
        bool categories;
    };
    const std::vector<Row> rows{
        {Status::notDetermined, true, 1, 0, false}, {Status::denied, true, 0, 1, false},
        {Status::denied, false, 0, 0, false},       {Status::provisional, true, 0, 0, false},
        {Status::authorized, true, 1, 0, true},     {Status::ephemeral, true, 1, 0, true},
        {Status::unknown, true, 0, 0, false},
    };
    int row = 0;
    for (const auto& r : rows) {
        // A fresh centre per row, as the fixture's own one already has the categories registered.
        // It is declared before the manager that holds its address, so it outlives that manager.
        platform::UserNotificationCenter own(platform::UserNotificationCenter::Options{.busAddress = bus->address()});
        auto env = baseEnv;
        env.center = &own;
        int requests = 0, alerts = 0, completions = 0;
        env.authorizationStatus = [&] { return r.status; };
        // Answers within the call, so the manager's follow-up steps are done once the loop has run
        // its pending work.
        env.requestAuthorization = [&](std::function<void()> answered) {
            ++requests;
            answered();
        };
        env.callNotificationsWanted = [&] { return r.wanted; };
        env.showAlertAuthorizationDenied = [&] { ++alerts; };
        auto probe = std::make_shared<QVRUserNotificationManager>(env);
        probe->checkAuthorizationAndRegisterNotifications([&] { ++completions; });
        loop->runPending();
        EXPECT_EQ(completions, 1) << row;
        EXPECT_EQ(requests, r.requests) << row;
        EXPECT_EQ(alerts, r.alerts) << row;
        // Registered categories show as the reply action of a chat notification.
        probe->sendNewMessageNotification(received("bob@x", "p"));
        // The server is shared by all rows and each posts one notification, so row 0 waits for 1,
        // row 1 for 2 and so on.
        const auto seen = server->waitForNotifications(static_cast<std::size_t>(row + 1));
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(row + 1));
        // The default action takes two strings, key and label; a reply action adds two more, so a
        // size above 2 means the chat category was registered.
        EXPECT_EQ(seen.back().actions.size() > 2, r.categories) << row;
        ++row;
    }
    EXPECT_EQ(capture->count("Notification Setting is Provisional"), 1);
    EXPECT_EQ(capture->count("Unknown Notification Setting "), 1);
}

// Goes through the decisions from quickest to slowest: calls at once, the program's own chat
// notification after 10 ms, and a push after 2.5 s, which gives the local copy of the same message
// time to appear.
TEST_F(NotificationManager, TheForegroundDecisionTable) {
    using Content = platform::UserNotificationContent;
    auto message = received("bob@x", "hi");
    const auto mid = message->eventIdentifier();
    // Builds a push as opposed to a local notification: it has no mid entry, so the message
    // identifier has to be read from the message inside the xmpp payload.
    const auto push = [](const dazererkit::UUID& id, const std::string& from) {
        return Content{"", "", "kNotificationCategoryKeyUserChat", "", {
            {"from", from},
            {"xmpp", pushfixtures::payload("<message id=\"" + id.uuidString() + "\" from=\"" + from + "\"><body>x</body></message>")}}};
    };
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    // Calls and notifications without a message identifier: full at once.
    EXPECT_EQ(decide({"", "", "kAcceptableCallNotificationCategory"}, ms(0)), Presentation::full);
    EXPECT_EQ(decide({"", "", "kNotificationCategorMissedCall", "", {{"callernum", "1"}}}, ms(0)), Presentation::full);
    // The own local notification: quiet after 10 ms; none when one of the
    // same message is still delivered.
    const Content local{"Bob", "hi", "kNotificationCategoryKeyUserChat", "bob@x", {{"mid", mid.uuidString()}}};
    EXPECT_EQ(decide(local, ms(5)), std::nullopt);
    loop->advance(ms(10));
    // Posted under the message identifier, the same one sendNewMessageNotification leads to, so
    // the manager can recognise it as a copy of this message that is already showing.
    center->add(mid.uuidString(), local);
    ASSERT_EQ(server->waitForNotifications(1).size(), 1u);
    EXPECT_EQ(decide(local, ms(20)), Presentation::none);
    // A push of that message: held 2.5 s, then none (local copy delivered).
    std::optional<Presentation> answer;
    manager->willPresent({"push", 0, push(mid, "bob@x/phone")}, [&](Presentation p) { answer = p; });
    // The two steps bracket the limit: still undecided at 2400 ms, decided at 2400 + 200 = 2600
    // ms.
    loop->advance(ms(2400));
    EXPECT_FALSE(answer);
    loop->advance(ms(200));
    EXPECT_EQ(answer, Presentation::none);
    // Pushes of other messages: own user none, read none, unknown quiet.
    EXPECT_EQ(decide(push(dazererkit::UUID::timeBased(), "me@x/desk"), ms(2600)), Presentation::none);
    auto read = received("bob@x", "seen");
    read->setState(dazererkit::MessageStateModel::read);
    // Saved again because the decision looks the message up in the repository, where the read
    // state has to be stored.
    ASSERT_TRUE(repository->save(read).ok());
    EXPECT_EQ(decide(push(read->eventIdentifier(), "bob@x"), ms(2600)), Presentation::none);
    // This identifier belongs to no stored message and the sender is not the own user, so nothing
    // speaks against showing it, if quietly.
    EXPECT_EQ(decide(push(dazererkit::UUID::timeBased(), "bob@x"), ms(2600)), Presentation::quiet);
    EXPECT_EQ(capture->count("Do not Present Message. Message is Already Read."), 1);
}

}  // namespace

namespace {

// Compares the registered categories with the text table itself rather than with fixed words, so
// the test holds in whatever language the table is read.
TEST_F(NotificationManager, TheCategoriesTakeTheirReplyAndSummaryTextsFromTheTextTable) {
    using L = framework::L10n;
    // Keyed by identifier, so the test does not depend on the order of registration; two
    // categories under one identifier would make the count below fall short of 4.
    std::map<std::string, platform::UserNotificationCategory> registered;
    for (auto& category : center->notificationCategories()) registered[category.identifier] = category;
    ASSERT_EQ(registered.size(), 4u);
    const auto& chat = registered.at("kNotificationCategoryKeyUserChat");
    ASSERT_EQ(chat.actions.size(), 1u);
    EXPECT_EQ(chat.actions[0].title, L::answerToMesssageShort());
    EXPECT_EQ(chat.actions[0].textInputButtonTitle, L::titleSendMessage());
    EXPECT_EQ(chat.actions[0].textInputPlaceholder, L::titleEnterMessage());
    // The summaries keep both placeholders for whoever fills them.
    EXPECT_EQ(chat.summaryFormat, L::placeholderMessagesCounted("%@", "%@"));
    EXPECT_EQ(registered.at("kNotificationCategoryKeyUserChatWithoutResponse").summaryFormat, chat.summaryFormat);
    EXPECT_EQ(registered.at("kNotificationCategorMissedCall").summaryFormat,
              L::incomingCallsFromIOSNotificationFormat("%@", "%@"));
    EXPECT_EQ(registered.at("kAcceptableCallNotificationCategory").summaryFormat, std::nullopt);
    for (const auto& format : {*chat.summaryFormat, *registered.at("kNotificationCategorMissedCall").summaryFormat}) {
        // Looks for a second placeholder behind the first; the 2 skips the two characters of %@,
        // which would otherwise be found again.
        const auto first = format.find("%@");
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(format.find("%@", first + 2), std::string::npos) << format;
    }
    // The server that takes replies gets the field's texts with the message.
    manager->sendNewMessageNotification(received("bob@x", "Hi"));
    const auto seen = server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    // The reply field's texts travel as hints of the notification, so they have to be sent with
    // the message and not just held in the category.
    EXPECT_EQ(seen[0].hints.at("x-kde-reply-placeholder-text"), L::titleEnterMessage());
    EXPECT_EQ(seen[0].hints.at("x-kde-reply-submit-button-text"), L::titleSendMessage());
}

// No sender is set on these messages. Without a partner to group by, each one gets a random thread
// identifier, so unrelated messages are not stacked under one heading.
TEST_F(NotificationManager, MessagesWithoutAPartnerGetThreadsOfTheirOwn) {
    std::vector<std::string> threads;
    for (int i = 0; i < 2; ++i) {
        auto message = repository->createMessage(dazererkit::UUID::timeBased());
        message->setConversationName("bob@x");
        message->setContent("no sender");
        ASSERT_TRUE(repository->save(message).ok());
        manager->generateIncomingMessageNotification("Bob", "bob@x", message);
        // A post made while the centre still opens its bus waits for it.
        const auto shown = static_cast<std::size_t>(i + 1);
        ASSERT_TRUE(settle([&] { return center->deliveredNotifications().size() == shown; }));
        // Read from the last delivered entry, after the wait above has made sure that this round's
        // notification is among them.
        threads.push_back(center->deliveredNotifications().back().content.threadIdentifier);
    }
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], threads[1]);
    for (const auto& thread : threads) {
        const auto parsed = dazererkit::UUID::parse(thread);
        ASSERT_TRUE(parsed) << thread;
        // The message's own identifier is time-based, so version 4 also shows that the thread was
        // not simply copied from it.
        EXPECT_EQ(parsed->version(), 4) << "random, not time-based";
    }
}

// A contact with just what the donation test fills in: a given name and a stored chat address. It
// has no image, phone numbers or company.
class ChatContact final : public framework::Contact {
public:
    framework::PersonNameComponents name;
    framework::PhoneNumber::Ptr stored;
    std::string sort;
    std::string uniqueIdentifier() const override { return "bob-1"; }
    framework::PersonNameComponents nameComponents() const override { return name; }
    std::optional<framework::ContactImage> image() const override { return std::nullopt; }
    std::vector<framework::PhoneNumber::Ptr> phoneNumbers() const override { return {}; }
    framework::PhoneNumber::Ptr storedIMHandle() override { return stored; }
    std::string sortString() const override { return sort; }
    void setSortString(std::string s) override { sort = std::move(s); }
    std::optional<std::string> company() const override { return std::nullopt; }
};

// An assistant that counts donations. An empty answer means the donation was accepted, a text
// would be the reason it failed.
struct RecordingDonations final : framework::AssistantDonations {
    std::optional<std::string> answer;
    int donated = 0;
    std::optional<std::string> donate(const framework::INInteraction&) override {
        ++donated;
        return answer;
    }
    std::optional<std::string> deleteAllDonations() override { return std::nullopt; }
};

// The desktop has no assistant: the donation is refused and logged, and the
// notification keeps its plain content.
TEST_F(NotificationManager, TheMessageDonationIsRefusedOnTheDesktopAndTheContentStays) {
    auto contact = std::make_shared<ChatContact>();
    contact->name.givenName = "Bob";
    contact->stored = framework::PhoneNumber::imAdress("bob@x", framework::VelistoHandleLabel::unknown());
    struct Row {
        std::shared_ptr<framework::AssistantDonations> donations;
        bool contactKnown;
        std::vector<std::string> lines;
    };
    // Used in the second row alone, so its counter must be 1 at the end.
    auto accepting = std::make_shared<RecordingDonations>();
    const std::string noContent = "Error in updateing Content with Intent: ";
    // The first two rows differ in whether the donation succeeds, but in both the content update
    // fails and is logged. Without a known contact nothing is donated, so no such line appears.
    const std::vector<Row> rows{
        {nullptr, true, {"Error in Donating INtent ", noContent}},
        {accepting, true, {"Did Donate Intent", noContent}},
        {nullptr, false, {}},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(index++);
        auto env = baseEnv;
        env.donations = row.donations;
        // Returns the contact for bob@x if the row wants it known. It refers to the row, so the
        // manager built with it must not be used beyond this round.
        env.contactForIMAddress = [&](const std::string& address) -> std::shared_ptr<framework::Contact> {
            return row.contactKnown && address == "bob@x" ? contact : nullptr;
        };
        auto probe = std::make_shared<QVRUserNotificationManager>(env);
        // Marks where this row's log begins, so lines of earlier rows are left out of the
        // comparison.
        const auto before = capture->lines().size();
        probe->sendNewMessageNotification(received("bob@x", "Hallo"));
        std::vector<std::string> donationLines;
        const auto lines = capture->lines();
        // "Donat" matches both "Donating" and "Donate", so the refused and the accepted donation
        // are picked up by the same filter.
        for (auto i = before; i < lines.size(); ++i)
            if (lines[i].second.find("Donat") != std::string::npos || lines[i].second.find("updateing") != std::string::npos)
                donationLines.push_back(lines[i].second);
        ASSERT_EQ(donationLines.size(), row.lines.size());
        // rfind with position 0 tests for a prefix, so whatever reason follows the fixed text is
        // ignored.
        for (std::size_t i = 0; i < donationLines.size(); ++i)
            EXPECT_EQ(donationLines[i].rfind(row.lines[i], 0), 0u) << donationLines[i];
        ASSERT_TRUE(settle([&] {
            const auto shown = center->deliveredNotifications();
            return !shown.empty() && shown.back().content.body == "Hallo";
        }));
    }
    EXPECT_EQ(accepting->donated, 1);
}

// While responses are held, clicks are received and logged but not acted on. The main window
// fetches one with takeLaunchResponse, and that call also ends the holding.
TEST_F(NotificationManager, AClickWhileTheProgramStartsWaitsForTheMainWindow) {
    manager->generateMissedCallNotification(std::make_shared<app::CallItem>(
        "1", app::CallItem::Status::missed, "Ben", 0, "202", std::chrono::system_clock::now(), std::nullopt, std::nullopt,
        false, false, false, "202"));
    const auto seen = server->waitForNotifications(1);
    ASSERT_EQ(seen.size(), 1u);
    manager->holdResponsesUntilMainScene();
    server->emit("ActionInvoked", seen[0].id, "default");
    server->emit("ActionInvoked", seen[0].id, "default");
    // Waits until both clicks have reached the manager; without this the empty lookups below could
    // simply mean that the signals were still on their way.
    ASSERT_TRUE(settle([this] { return capture->count("userNotificationCenter didReceive Notification") == 2; }));
    loop->runPending();
    EXPECT_TRUE(lookups.empty()) << "nothing handled before the main window";
    // Handed to the caller rather than handled, so the main window decides what to do with it.
    const auto kept = manager->takeLaunchResponse();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->notification.content.userInfo.at("callernum"), "202");
    EXPECT_FALSE(manager->takeLaunchResponse()) << "one response for the main window";
    // From then on a click is handled as it comes.
    server->emit("ActionInvoked", seen[0].id, "default");
    // A count of exactly 1 also shows that the two held clicks were not handled afterwards. The
    // log line is what is awaited, since no timeline is set in this test.
    EXPECT_TRUE(settle([this] { return capture->count("Handle Default Action for Notification Response") == 1; }));
}

// A full disk is told as one notification from the text table, replaced
// rather than stacked when told again.
TEST_F(NotificationManager, AFullDiskIsOneNotificationThatReplacesItself) {
    // Told twice, as when two writes fail one after the other; both posts reach the server, and
    // the second takes the place of the first.
    manager->sendStoreFullNotification();
    manager->sendStoreFullNotification();
    const auto seen = server->waitForNotifications(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].summary, framework::L10n::chatStoreFullTitle());
    EXPECT_EQ(seen[0].body, framework::L10n::chatStoreFullBody());
    EXPECT_EQ(seen[1].replacesId, seen[0].id);
    // The centre must agree with the server: after two posts it lists one notification.
    EXPECT_EQ(center->deliveredNotifications().size(), 1u);
}

}  // namespace
