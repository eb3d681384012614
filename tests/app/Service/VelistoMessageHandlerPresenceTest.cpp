// The chat service's notification handling over a scripted engine:
// subscription requests by setting, the colleague test, presence updates
// and their throttled re-read, device scans and the roster that follows the
// speed-dial keys; on a hand-pumped main loop and a fake clock.
#include <atomic>

#include "ScriptedChatEngine.h"
#include "ServiceTestSupport.h"
#include "app/Models/AppErrorStateStore.h"
#include "app/Service/VelistoMessageHandler/VelistoMessageHandler.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "framework/L10n/L10n.h"
#include "app/Service/VelistoMessageHandler/VelistoChatServiceLink.h"
#include "platform/CurrentValueSubject.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"
#include "framework/DazErer/UserConversation.h"
#include "testsupport/TempDir.h"

namespace {

using app::AppErrorState;
using app::VelistoMessageHandler;
using apptest::ScriptedEngine;
using Keys = std::vector<framework::Kurzwahl::Ptr>;

// Fixture for the chat service tests. SetUp fills env with callbacks that answer from fixed data
// or record what they were told, and then builds the service from it. Tests push notifications in,
// move the fake clock through loop, and read the engine's calls back as strings with
// engine->take().
class ChatPresence : public apptest::ChatServiceFixture {
protected:
    // The base class sets up first and the service is made last, from the finished env. A test
    // that replaces an env callback later has to make the service again, as the own-presence test
    // does.
    void SetUp() override {
        ChatServiceFixture::SetUp();
        env.applicationState = [] { return platform::AppState::active; };
        // Reads the member at the time of the call, so a test can change ackSetting between two
        // requests and keep the same service.
        env.rosterAckSetting = [this] { return ackSetting; };
        // This context and server make ctx1@localhost a colleague in the subscription test and
        // ctx2@localhost a stranger.
        env.authInfo = [] {
            framework::AuthInfo info;
            info.context = "ctx1";
            info.imServer = "localhost";
            return std::optional<framework::AuthInfo>(info);
        };
        // rfind with position 0 is a prefix test: known@localhost gets a name, sub@localhost gets
        // none. Without a name the service uses the address in its place, which is why expected
        // calls repeat it.
        env.contactName = [](const std::string& address) -> std::optional<std::string> {
            if (address.rfind("known", 0) == 0) return std::string("Known Person");
            return std::nullopt;
        };
        env.bundleName = "Calvoria";
        // Takes the same mutex as the readers below, so the callback may arrive on a thread other
        // than the test's.
        env.presenceUpdated = [this](const dazererkit::PresenceDataModel& presence) {
            std::lock_guard lock(mutex);
            updates.push_back(presence.address);
        };
        env.presenceCouldHaveChanged = [this](const std::string& user) {
            std::lock_guard lock(mutex);
            rereads.push_back(user);
        };
        env.kurzwahlen = kurzwahlen.publisher();
        service = VelistoMessageHandler::make(env);
    }
    // Delivers a notification that carries nothing but a subscription request. An immediate ack
    // can be read from the engine as soon as this returns; delayed calls need the loop advanced.
    void request(const std::string& address) {
        dazererkit::ChatLibNotificationModel model;
        model.stSR = std::make_shared<dazererkit::RosterSubscriptionRequestModel>();
        model.stSR->address = address;
        service->notifiyHandler(std::nullopt, std::nullopt, model);
    }
    // Delivers an available presence. The full address is the bare one plus a resource, so
    // burst@localhost becomes burst@localhost/desk.
    void presence(const std::string& address) {
        dazererkit::ChatLibNotificationModel model;
        model.stPres = std::make_shared<dazererkit::PresenceDataModel>();
        model.stPres->address = address;
        model.stPres->addressFull = address + "/desk";
        model.stPres->stPrType = dazererkit::PresenceTypeModel::available;
        service->notifiyHandler(std::nullopt, std::nullopt, model);
    }
    // Builds a speed-dial key. The number is the same for each key, so keys differ just by name
    // and chat address.
    static framework::Kurzwahl::Ptr key(const std::string& name, const std::string& address) {
        framework::Kurzwahl::LocalSerializationModel model;
        model.name = name;
        model.number = "10";
        model.imAddress = address;
        return framework::Kurzwahl::make(model);
    }
    // Counts under the lock because re-reads may still be arriving while a test polls. The cast
    // turns the signed result of std::count into the unsigned type the expectations compare with.
    std::size_t rereadCount(const std::string& user) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(rereads.begin(), rereads.end(), user));
    }
    // Text the service sends with a subscription. It contains the bundle name given to env in
    // SetUp, so the two have to be changed together.
    static std::string message() { return "(Calvoria would like to add you as a contact.)"; }

    framework::RosterAckSetting ackSetting = framework::RosterAckSetting::no;
    // Starts without a value, which stands for an absent list; no key is published until a test
    // sends some.
    platform::CurrentValueSubject<std::optional<Keys>> kurzwahlen{std::nullopt};
    // Guards updates and rereads.
    std::mutex mutex;
    std::vector<std::string> updates;
    std::vector<std::string> rereads;
};

TEST_F(ChatPresence, SubscriptionRequestsFollowTheSetting) {
    using S = framework::RosterAckSetting;
    // One request and its expected outcome; accepted says whether an ack must come back.
    struct Row {
        S setting;
        std::string address;
        bool accepted;
    };
    // me@localhost is accepted even under the setting no, while ctx1@localhost needs the
    // colleagues setting. The localhost.evil row shows that the server has to match as a whole and
    // not just as a prefix. A repeated address gets its add and subscribe again, unlike the
    // speed-dial keys, which are handled once per address.
    const Row rows[] = {
        {S::no, "me@localhost", true},           {S::colleagues, "me@localhost", true},
        {S::all, "me@localhost", true},          {S::all, "stranger@elsewhere", true},
        {S::colleagues, "ctx1@localhost", true}, {S::colleagues, "ctx1@localhost.evil", false},
        {S::colleagues, "ctx2@localhost", false}, {S::no, "ctx1@localhost", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address + " setting " + std::to_string(static_cast<int>(row.setting)));
        ackSetting = row.setting;
        // Empties the record, so that the expectations below see the calls of this row alone.
        engine->take();
        request(row.address);
        if (!row.accepted) {
            // Two seconds is well past the one-second delay, so a late add or subscribe for an
            // unaccepted request would be caught as well as an ack.
            loop->advance(std::chrono::seconds(2));
            EXPECT_TRUE(engine->take().empty());
            continue;
        }
        // The ack is expected before the clock moves, so it is sent while the notification is
        // being handled.
        EXPECT_EQ(engine->take(), std::vector<std::string>{"ack " + row.address + " true"});
        // The roster entry and the own subscription follow one second later.
        loop->advance(std::chrono::milliseconds(900));
        // Nothing may have come after 900 ms. The next 200 ms bring the clock to 1100 ms, so the
        // two checks enclose the one-second delay.
        EXPECT_TRUE(engine->take().empty());
        loop->advance(std::chrono::milliseconds(200));
        EXPECT_EQ(engine->take(), (std::vector<std::string>{"add " + row.address + " " + row.address,
                                                            "subscribe " + row.address + " " + row.address + " " +
                                                                message()}));
    }
    // No request is ever refused, and a request without an address is ignored.
    dazererkit::ChatLibNotificationModel empty;
    // The request object is present but its address is left unset, which differs from a
    // notification without any request.
    empty.stSR = std::make_shared<dazererkit::RosterSubscriptionRequestModel>();
    service->notifiyHandler(std::nullopt, std::nullopt, empty);
    loop->advance(std::chrono::seconds(2));
    EXPECT_TRUE(engine->take().empty());
}

TEST_F(ChatPresence, ColleagueIsTheOwnContextOnTheOwnServer) {
    framework::AuthInfo info;
    info.context = "ctx1";
    info.imServer = "imserver.example";
    // The part before the @ may be the context itself or the context with a dash and more, as in
    // ctx1-200. The server is compared without regard to case and has to match completely, and a
    // resource after the slash is ignored. A missing server, a missing @ or a second @ makes the
    // address no colleague.
    const std::pair<const char*, bool> rows[] = {
        {"ctx1@imserver.example", true},         {"ctx1-200@IMServer.Example", true},
        {"ctx1@imserver.example/desk", true},    {"ctx1@imserver.example.evil", false},
        {"ctx1@evil.imserver.example", false},   {"ctx2@imserver.example", false},
        {"xctx1@imserver.example", false},       {"ctx1@", false},
        {"ctx1", false},                         {"ctx1@imserver.example@evil", false},
    };
    for (const auto& [address, colleague] : rows)
        EXPECT_EQ(VelistoMessageHandler::isColleague(address, info), colleague) << address;
}

TEST_F(ChatPresence, RosterSubscriptionUsesTheContactNameUnlessSubscribed) {
    // Called directly, the subscription goes out at once; the one-second delay belongs to the
    // handling of a request.
    service->handleRosterSubscription("known@localhost");
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"add known@localhost Known Person",
                                                        "subscribe known@localhost Known Person " + message()}));
    // With this roster state neither the add nor the subscribe is repeated.
    engine->roster["sub@localhost"] = 4;  // outgoingSubscribed
    service->handleRosterSubscription("sub@localhost");
    EXPECT_TRUE(engine->take().empty());
}

TEST_F(ChatPresence, PresenceMarksTheChatOkAndRereadsAtTheStartAndEndOfABurst) {
    // Starts from an error so that the ok below can be traced to the arriving presences.
    errors->set(AppErrorState::error, app::AppErrorStateStore::Key::xmpp, std::nullopt, std::nullopt);
    // The clock stands still during the loop, so the ten presences fall into a single throttle
    // window.
    for (int i = 0; i < 10; ++i) presence("burst@localhost");
    EXPECT_EQ(errors->value(app::AppErrorStateStore::Key::xmpp), AppErrorState::ok);
    {
        std::lock_guard lock(mutex);
        // Throttling applies to the re-read alone: each of the ten presences is still reported as
        // an update.
        EXPECT_EQ(updates.size(), 10u);
    }
    // The first re-read may arrive a little later than the call that caused it, so the test waits
    // for it without moving the fake clock.
    ASSERT_TRUE(waitFor([&] { return rereadCount("burst@localhost") == 1; }));
    loop->advance(std::chrono::milliseconds(2900));
    // Still one re-read after 2900 ms; at 3100 ms the closing one has run. The window is therefore
    // about three seconds, and ten presences cost two re-reads.
    EXPECT_EQ(rereadCount("burst@localhost"), 1u);
    loop->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(rereadCount("burst@localhost"), 2u);
    EXPECT_EQ(capture->count("Presence Data burst@localhost (throttled)"), 2);
}

TEST_F(ChatPresence, DeviceScanRequestRescansTheUser) {
    dazererkit::ChatLibNotificationModel model;
    // Of these three notifications just the first causes a rescan: code 1 together with an
    // address. Code 2 with the same address and code 1 without an address leave no engine call.
    service->notifiyHandler(1, std::string("partner@localhost"), model);
    service->notifiyHandler(2, std::string("partner@localhost"), model);
    service->notifiyHandler(1, std::nullopt, model);
    EXPECT_EQ(engine->take(), std::vector<std::string>{"rescan partner@localhost"});
    EXPECT_TRUE(capture->has(qvlogging::LogLevel::info, "Device Rescan request from partner@localhost"));
}

TEST_F(ChatPresence, SpeedDialKeysAreSynchronisedOncePerAddress) {
    engine->roster["sd-listed@localhost"] = 0;      // listed, no subscription
    engine->roster["sd-both@localhost"] = 8;        // subscribed both ways
    engine->roster["sd-theirs@localhost"] = 4;      // the user sees the partner, not the other way
    // Each key takes a different path by roster state. New is not in the roster and gets add and
    // subscribe; Listed (0) is subscribed to and acknowledged; Both (8) needs nothing; Theirs (4)
    // needs just the ack.
    kurzwahlen.send(Keys{key("New", "sd-new@localhost"), key("Listed", "sd-listed@localhost"),
                         key("Both", "sd-both@localhost"), key("Theirs", "sd-theirs@localhost")});
    loop->advance(std::chrono::milliseconds(4900));
    // Quiet at 4900 ms and done at 5100 ms: the keys are handled about five seconds after they are
    // published.
    EXPECT_TRUE(engine->take().empty());
    loop->advance(std::chrono::milliseconds(200));
    // The calls come in the order of the keys, and sd-both is absent because its subscription
    // already runs both ways.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{
                                  "add sd-new@localhost New",
                                  "subscribe sd-new@localhost New " + message(),
                                  "subscribe sd-listed@localhost Listed " + message(),
                                  "ack sd-listed@localhost true",
                                  "ack sd-theirs@localhost true",
                              }));
    // Lets any follow-up work run and discards its calls, so the next expectation sees just the
    // second publication.
    loop->advance(std::chrono::seconds(2));
    engine->take();

    // Published again with one more key: only the new address is handled.
    kurzwahlen.send(Keys{key("New", "sd-new@localhost"), key("Later", "sd-later@localhost")});
    loop->advance(std::chrono::milliseconds(5100));
    // Listed, Both and Theirs are gone from the second list, and their removal leads to no engine
    // call.
    EXPECT_EQ(engine->take(), (std::vector<std::string>{"add sd-later@localhost Later",
                                                        "subscribe sd-later@localhost Later " + message()}));
    // Logged once: the first publication handled the address, the second skipped it.
    EXPECT_EQ(capture->count("Will not Check sd-new@localhost againt for roster"), 1);
    // An absent list is ignored.
    kurzwahlen.send(std::nullopt);
    // Six seconds is longer than the five-second delay, so handling of the absent list would have
    // shown by now.
    loop->advance(std::chrono::seconds(6));
    EXPECT_TRUE(engine->take().empty());
}

}  // namespace

namespace {

TEST_F(ChatPresence, LinkHandsCallsToTheChatService) {
    app::VelistoChatServiceLink link(service);
    // Drops calls recorded before the link is used, so the indexes below start at the link's own
    // calls.
    engine->take();
    // The first status carries an end date and is recorded with "until"; the second has none and
    // is recorded without it.
    link.updatePhoneStatus(dazererkit::PEPPhoneState::call, framework::Date::fromTimeIntervalSince1970(100));
    link.updatePhoneStatus(dazererkit::PEPPhoneState::free, std::nullopt);
    // The link's started() has to follow the engine's flag, which is set by hand here.
    engine->isStarted = true;
    EXPECT_TRUE(link.started());
    link.shutdownImAndRemove(std::string("u1"), false);
    const auto calls = engine->take();
    // Asserted, not just expected, because the lines below index the three calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "phone 2 until");
    EXPECT_EQ(calls[1], "phone 1");
    // Checks the log-off line in pieces: its beginning, the passed string u1 somewhere inside, and
    // its last five characters. What stands between them is left open.
    EXPECT_EQ(calls[2].rfind("logOff ", 0), 0u);
    EXPECT_NE(calls[2].find("u1"), std::string::npos);
    EXPECT_EQ(calls[2].substr(calls[2].size() - 5), " true");
}

}  // namespace

namespace {

// Keeps a copy of each reported address and state in order of arrival. It has no lock, so it suits
// changes reported on the test's own thread.
struct RecordingPresenceDelegate final : app::PresenceStateCacheDelegate {
    std::vector<std::pair<std::string, dazererkit::PEPState>> changes;
    void presenceStateCache(app::PresenceStateCache&, const dazererkit::PEPState& state,
                            const std::string& address) override {
        changes.emplace_back(address, state);
    }
};

// A presence as the chat engine reports it: `full` is "bare/resource".
dazererkit::PresenceDataModel presenceOf(const std::string& full, dazererkit::PresenceTypeModel type,
                                         const std::string& status = {}) {
    dazererkit::PresenceDataModel presence;
    // Cuts the resource off: a@x/desk gives a@x. Without a slash find returns npos and substr
    // keeps the whole string, so b@x serves as both addresses.
    presence.address = full.substr(0, full.find('/'));
    presence.addressFull = full;
    presence.stPrType = type;
    presence.status = status;
    return presence;
}

// An open message repository in a folder of its own, and a main loop
// installed while it lives.
struct RepositoryAndLoop {
    std::optional<testsupport::TempDir> dir;
    std::shared_ptr<framework::ChatRepository> repository = std::make_shared<framework::ChatRepository>();
    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::optional<testsupport::TestMainQueue> mainQueue;
    // Returns false when the folder or the store cannot be opened. The loop is installed as main
    // queue before the store opens, so work posted from then on waits for runPending().
    bool open() {
        auto made = testsupport::TempDir::create("presence");
        if (!made) return false;
        dir.emplace(std::move(*made));
        mainQueue.emplace(loop);
        // The parentheses matter: they make 32 bytes of value 3, where braces would make a vector
        // of two bytes.
        return repository->openStore((dir->path() / "repository.db").string(), std::vector<std::uint8_t>(32, 3)).ok();
    }
    // Closes the store before the members, and with them the folder, are destroyed. It also runs
    // when open() failed, so closeStore() is called on a store that was not opened too.
    ~RepositoryAndLoop() {
        repository->closeStore();
    }
};

TEST(PresenceCache, StatesChangesAndResources) {
    using T = dazererkit::PresenceTypeModel;
    using K = dazererkit::PEPState::Kind;
    // Made without a repository source, so this test covers states and resources apart from any
    // conversation.
    app::PresenceStateCache cache(qvlogging::Logger::create("presence"));
    auto delegate = std::make_shared<RecordingPresenceDelegate>();
    cache.setDelegate(delegate);
    auto update = [&](const std::string& full, T type, const std::string& status) {
        cache.updateWithPresenceData(presenceOf(full, type, status));
    };
    EXPECT_FALSE(cache.state("a@x"));
    update("a@x/desk", T::unavailable, "gone");  // unknown, as if nothing was stored: no change reported
    ASSERT_TRUE(cache.state("a@x"));
    // The user is stored now, but as unknown, and the status text "gone" is not kept.
    EXPECT_EQ(cache.state("a@x")->kind, K::unknown);
    EXPECT_FALSE(cache.state("a@x")->text);
    EXPECT_TRUE(delegate->changes.empty());
    update("a@x/desk", T::available, "");
    update("a@x/desk", T::chat, "");  // the same state again
    update("a@x/phone", T::away, "lunch");
    update("a@x/phone", T::away, "meeting");
    // Four updates give three changes: online, away with "lunch", away with "meeting". chat maps
    // to the same online state as available and is not reported, while a new text alone counts as
    // a change.
    ASSERT_EQ(delegate->changes.size(), 3u);
    EXPECT_EQ(delegate->changes[0].second.kind, K::online);
    EXPECT_EQ(delegate->changes[2].second.text, std::optional<std::string>("meeting"));
    // Resources are kept with their leading slash.
    EXPECT_EQ(cache.activeResources("a@x"), (std::set<std::string>{"/desk", "/phone"}));
    // One resource leaves: the state is unknown though the other is still there.
    update("a@x/phone", T::unavailable, "");
    EXPECT_EQ(cache.state("a@x")->kind, K::unknown);
    EXPECT_EQ(cache.activeResources("a@x"), std::set<std::string>{"/desk"});
    // This address has no resource part; the state is recorded all the same.
    update("b@x", T::dnd, "busy");
    EXPECT_EQ(cache.state("b@x")->kind, K::dnd);
    cache.reset();  // states stay
    EXPECT_EQ(cache.state("b@x")->kind, K::dnd);
}

// The resources of a user tell whether a legacy client is signed in; the
// user's stored conversation carries the outcome (a presence alone makes
// none), and a reset marks the conversations of users with resources as
// free of legacy clients.
TEST(PresenceCache, LegacyClientsMarkTheConversationUntilReset) {
    using T = dazererkit::PresenceTypeModel;
    using L = framework::UserConversationModel::LegacyDetectionState;
    // Declared before the cache, so it is destroyed after it and the repository outlives its user.
    RepositoryAndLoop world;
    ASSERT_TRUE(world.open());
    const auto& repository = world.repository;
    const auto& loop = world.loop;
    auto logger = qvlogging::Logger::create("legacy");
    auto capture = std::make_shared<apptest::LogCapture>();
    logger->add(capture);
    app::PresenceStateCache cache(logger, [repository] { return repository; });
    // The order matters: waitForBookkeeping() lets the cache finish its work, which posts the mark
    // to the main queue, and runPending() then applies it. The other way round the mark could
    // still be waiting when the test looks.
    auto update = [&](const std::string& full, T type) {
        cache.updateWithPresenceData(presenceOf(full, type));
        cache.waitForBookkeeping();
        loop->runPending();
    };
    auto state = [&](const std::string& address) {
        // Passing true looks a conversation up without making one, which is why new@x yields
        // nothing; passing false, as below, creates it.
        auto conversation = repository->conversation(address, true);
        return conversation ? std::optional<L>((*conversation)->legacyDetectionState()) : std::nullopt;
    };

    // A user without a conversation: none is made for the presence.
    update("new@x/desk", T::available);
    EXPECT_EQ(state("new@x"), std::nullopt);
    for (const char* user : {"a@x", "b@x", "c@x"}) ASSERT_TRUE(repository->conversation(user, false));
    // A legacy client beside a current one; the legacy one leaves again.
    update("a@x/Calvoria-desk", T::available);
    // The other resource names no legacy client, so the conversation is marked as free of them.
    EXPECT_EQ(state("a@x"), L::noLegacyDeviceActive);
    update("a@x/VelistoMobile-7", T::away);
    // One legacy resource is enough, even with a current one beside it, and the name is recognised
    // with "-7" after it.
    EXPECT_EQ(state("a@x"), L::legacyDeviceActive);
    // Screens observe the conversation: the mark changes on the main queue only.
    dazererkit::PresenceDataModel gone;
    // Done step by step instead of through update(), to look at the mark between the bookkeeping
    // and the main queue.
    gone.address = "a@x";
    gone.addressFull = "a@x/VelistoMobile-7";
    gone.stPrType = T::unavailable;
    cache.updateWithPresenceData(gone);
    cache.waitForBookkeeping();
    EXPECT_EQ(state("a@x"), L::legacyDeviceActive);
    loop->runPending();
    EXPECT_EQ(state("a@x"), L::noLegacyDeviceActive);
    update("a@x/VelistoMobile-7", T::away);
    // Two activations: the first sign-in of the mobile client and its return after leaving.
    EXPECT_EQ(capture->count("Activate legacy mode"), 2);
    update("a@x/VelistoMobile-7", T::unavailable);
    EXPECT_EQ(state("a@x"), L::noLegacyDeviceActive);
    // The names are matched case-sensitively.
    update("b@x/velistomobile", T::available);
    EXPECT_EQ(state("b@x"), L::noLegacyDeviceActive);
    // The presence type plays no part in the detection: do-not-disturb counts as signed in just
    // like away.
    update("c@x/VelistoWeb", T::dnd);
    EXPECT_EQ(state("c@x"), L::legacyDeviceActive);

    // The connection drops: the legacy mark is lifted, the resources stay.
    cache.reset();
    // As with a presence, the reset's mark waits in the main queue: after the bookkeeping the old
    // one still stands, and runPending() lifts it.
    cache.waitForBookkeeping();
    EXPECT_EQ(state("c@x"), L::legacyDeviceActive);
    loop->runPending();
    EXPECT_EQ(state("c@x"), L::noLegacyDeviceActive);
    EXPECT_EQ(cache.activeResources("c@x"), std::set<std::string>{"/VelistoWeb"});
    // Pins the length of the name list, so adding or removing a legacy client name means changing
    // this number too.
    EXPECT_EQ(app::PresenceStateCache::legacyClientNames().size(), 13u);
}

// Anyone may send presence: a flood from many addresses, and from many
// resources of one, keeps the cache bounded and stores no conversation;
// a user with a conversation, and one the contacts know, keep their state.
TEST(PresenceCache, AFloodOfStrangersStaysBoundedAndKnownUsersKeepTheirState) {
    using T = dazererkit::PresenceTypeModel;
    using K = dazererkit::PEPState::Kind;
    RepositoryAndLoop world;
    ASSERT_TRUE(world.open());
    const auto& repository = world.repository;
    // friend@x is known by its stored conversation, contact@x through the contact lookup handed to
    // the cache. These are the two ways to be exempt from the limit on unknown users.
    ASSERT_TRUE(repository->conversation("friend@x", false));
    app::PresenceStateCache cache(qvlogging::Logger::create("flood"), [repository] { return repository; },
                                  [](const std::string& address) { return address == "contact@x"; });
    auto update = [&](const std::string& full, T type) { cache.updateWithPresenceData(presenceOf(full, type)); };
    update("friend@x/desk", T::dnd);
    update("contact@x/desk", T::away);
    // Three times the limit, so the strangers' entries have to be replaced over and over.
    constexpr std::size_t kFlood = 3 * app::PresenceStateCache::kMaxUnknownUsers;
    for (std::size_t i = 0; i < kFlood; ++i) update("s" + std::to_string(i) + "@x/r", T::available);
    // Floods the last stranger, who is still stored at this point, with ten times as many
    // resources as the cache keeps for one user.
    for (std::size_t i = 0; i < 10 * app::PresenceStateCache::kMaxResources; ++i)
        update("s" + std::to_string(kFlood - 1) + "@x/r" + std::to_string(i), T::available);

    // The strangers fill their limit exactly; the 2 are friend@x and contact@x, which do not count
    // towards it.
    EXPECT_EQ(cache.storedUsers(), app::PresenceStateCache::kMaxUnknownUsers + 2);
    EXPECT_LE(cache.usersWithResources(), app::PresenceStateCache::kMaxUnknownUsers + 2);
    EXPECT_EQ(cache.activeResources("s" + std::to_string(kFlood - 1) + "@x").size(), app::PresenceStateCache::kMaxResources);
    EXPECT_FALSE(cache.state("s0@x")) << "the least recently heard stranger is forgotten";
    ASSERT_TRUE(cache.state("s" + std::to_string(kFlood - 1) + "@x"));
    ASSERT_TRUE(cache.state("friend@x"));
    EXPECT_EQ(cache.state("friend@x")->kind, K::dnd);
    ASSERT_TRUE(cache.state("contact@x"));
    EXPECT_EQ(cache.state("contact@x")->kind, K::away);
    // Neither the strangers nor contact@x got a conversation; the one listed was created by the
    // test.
    EXPECT_EQ(repository->listConversationNames(), std::vector<std::string>{"friend@x"}) << "no conversation for a presence";
    // Runs what has been posted to the main loop while the cache and the repository still exist.
    world.loop->runPending();
}

}  // namespace

namespace {

// The chat service's own-presence checks (after the start and after a new
// identity) are the presence manager's; the service itself reads and
// publishes nothing for them.
TEST_F(ChatPresence, OwnPresenceCheckIsThePresenceManagers) {
    std::vector<bool> checks;
    env.ownPresenceCheck = [&](bool publish) { checks.push_back(publish); };
    // Made again because the service from SetUp was built before this callback was set.
    service = VelistoMessageHandler::make(env);
    engine->take();
    service->updateOwnPEPStateIfNeeded(false);
    service->updateOwnPEPStateIfNeeded(true);
    // Each call reaches the callback once, in order and with its publish flag unchanged.
    EXPECT_EQ(checks, (std::vector<bool>{false, true}));
    EXPECT_TRUE(engine->take().empty());
}

}  // namespace

// The presence manager's re-read: what it brings for the own user becomes
// the own presence; another user's or a failed read leaves it as it was.
