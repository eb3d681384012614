// Presence records and the presence manager: what a record means at a fixed
// moment; the manager over a scripted server, stored conversation records
// and the chat presence, on a hand-pumped main loop whose fake clock also
// drives the wall clock the records are read against.
#include <gtest/gtest.h>

#include <thread>

#include "LogCapture.h"
#include "app/Service/PEPStateInfoEvaluation.h"
#include "app/Service/PEPStateManager.h"
#include "app/Service/PresenceStateCache/PresenceStateCache.h"
#include "framework/L10n/L10n.h"
#include "platform/MainQueue.h"
#include "platform/ManualRunLoop.h"
#include "testsupport/TestMainQueue.h"

namespace {

using dazererkit::ChatDate;
using dazererkit::PEPPhoneState;
using dazererkit::PEPState;
using dazererkit::PEPStateInfo;
using dazererkit::PepStateLoadingError;
using K = PEPState::Kind;
using namespace std::chrono_literals;

// A missing text is not the same as an empty one: without the second argument the state is
// described as "pep.away(nil)".
PEPState pep(K kind, std::optional<std::string> text = std::nullopt) { return PEPState{kind, std::move(text)}; }

// Builds the three independent parts of a record: the hand-set state, the automatic state with its
// end, and the phone state with its end. An end left out means that the part has no limit, not
// that it has expired.
PEPStateInfo record(PEPState manual, PEPState automatic = {}, std::optional<ChatDate> autoUntil = std::nullopt,
                    PEPPhoneState phone = PEPPhoneState::unknown, std::optional<ChatDate> phoneUntil = std::nullopt) {
    PEPStateInfo info;
    info.manual = std::move(manual);
    info.autoStatus = {std::move(automatic), autoUntil};
    info.onPhone = {phone, phoneUntil};
    return info;
}

// --- one record at a fixed moment ---------------------------------------------------

TEST(PresenceRecord, StatePhoneStateAndReloadDateAtAFixedMoment) {
    // This is 2023-11-14 22:13:20 UTC. The rows give their ends relative to it, so the results do
    // not depend on the time of the run.
    const ChatDate now = ChatDate(std::chrono::seconds(1'700'000'000));
    const struct {
        const char* what;
        PEPStateInfo info;
        PEPState state;
        PEPPhoneState phone;
        std::optional<ChatDate> reload;
    } rows[] = {
        {"hand-set text wins an equal automatic state", record(pep(K::away, "Lunch"), pep(K::away, "idle"), now + 1h),
         pep(K::away, "Lunch"), PEPPhoneState::unknown, now + 1h},
        {"valid automatic dnd beats online", record(pep(K::online), pep(K::dnd), now + 1h), pep(K::dnd),
         PEPPhoneState::unknown, now + 1h},
        {"expired automatic dnd", record(pep(K::online), pep(K::dnd), now - 1s), pep(K::online), PEPPhoneState::unknown,
         std::nullopt},
        {"automatic online without end", record(pep(K::unknown), pep(K::online)), pep(K::online), PEPPhoneState::unknown,
         std::nullopt},
        {"hand-set dnd beats automatic away", record(pep(K::dnd), pep(K::away), now + 1h), pep(K::dnd),
         PEPPhoneState::unknown, now + 1h},
        {"call ended ten seconds ago", record(pep(K::online), {}, std::nullopt, PEPPhoneState::call, now - 10s),
         pep(K::online), PEPPhoneState::unknown, std::nullopt},
        {"call for ten more seconds", record(pep(K::online), {}, std::nullopt, PEPPhoneState::call, now + 10s),
         pep(K::online), PEPPhoneState::call, now + 10s},
        {"the earlier of both ends", record(pep(K::online), pep(K::away), now + 5s, PEPPhoneState::call, now + 10s),
         pep(K::away), PEPPhoneState::call, now + 5s},
        {"free without end", record(pep(K::online), {}, std::nullopt, PEPPhoneState::free), pep(K::online),
         PEPPhoneState::free, std::nullopt},
        {"ends equal to now are valid, not scheduled",
         record(pep(K::online), pep(K::dnd), now, PEPPhoneState::call, now), pep(K::dnd), PEPPhoneState::call,
         std::nullopt},
    };
    // A part whose end lies before `now` no longer counts, and one that ends exactly at `now`
    // still does. The reload date is the earliest end strictly after `now`: ends at +5 s and +10 s
    // give +5 s, while an end at `now` gives none.
    for (const auto& row : rows) {
        EXPECT_EQ(app::effectivePEPState(row.info, now), row.state) << row.what;
        EXPECT_EQ(app::currentPEPPhoneState(row.info, now), row.phone) << row.what;
        EXPECT_EQ(app::reloadDate(row.info, now), row.reload) << row.what;
    }
    EXPECT_EQ(app::debugDescription(pep(K::away)), "pep.away(nil)");
    EXPECT_EQ(app::debugDescription(pep(K::online, "Hi")), "pep.online(Hi)");
    EXPECT_EQ(app::debugDescription(pep(K::unknown)), "pep.unknown");

    // A logger of its own with a fresh capture makes the counts below cover exactly one
    // evaluation; the rows above were evaluated without a logger.
    auto capture = std::make_shared<apptest::LogCapture>();
    auto logger = qvlogging::Logger::create("phone");
    logger->add(capture);
    (void)app::currentPEPPhoneState(record(pep(K::online), {}, std::nullopt, PEPPhoneState::call, now - 10s), now, logger.get());
    EXPECT_EQ(capture->count("⛑Parsing Current PEP Phone State. On Server: call"), 1);
    // The logged time is the end of the call, ten seconds before the fixed moment, so 22:13:20
    // becomes 22:13:10.
    EXPECT_EQ(capture->count("⛑ Ignoring PEP Phone state call was valid until 2023-11-14 22:13:10 +0000"), 1);
}

// --- the manager -------------------------------------------------------------------------

// The server, the stored conversations and the chat presence the manager
// sees. Answers come at once unless held.
struct PresenceWorld {
    bool connected = true;
    bool holdAnswers = false;
    std::map<std::string, app::PEPStateManager::RecordResult> answers;  // none: itemNotFound
    std::vector<std::string> reads;
    // While holdAnswers is set, a read is parked here with its completion, and the test decides
    // when and on which thread it is answered.
    std::vector<std::pair<std::string, app::PEPStateManager::RecordCompletion>> held;
    bool repositoryOpen = true;
    // Three cases differ: no key means no conversation and gives an error, a key with nullopt is a
    // conversation without a record, and a key with a value holds the stored record.
    std::map<std::string, std::optional<PEPStateInfo>> conversations;  // absent: no conversation
    // Lists the attempts to store, including those refused because the user has no conversation.
    std::vector<std::pair<std::string, std::optional<PEPStateInfo>>> stores;
    std::map<std::string, PEPState> presence;
    std::vector<PEPState> published;
    std::mutex mutex;  // guards the lists the manager's threads fill

    // Used between table rows so that each starts from the defaults. Completions still held are
    // destroyed without being called; the clock and the captured log belong to the fixture and
    // stay as they are.
    void reset() {
        std::lock_guard lock(mutex);
        connected = true;
        holdAnswers = false;
        answers.clear();
        reads.clear();
        held.clear();
        repositoryOpen = true;
        conversations.clear();
        stores.clear();
        presence.clear();
        published.clear();
    }
};

// Time and main-queue work stand still until a test moves them with advance() or settle(). That is
// what lets the tests look at the moment between an answer arriving and its effect.
class PresenceManager : public testing::Test {
protected:
    void SetUp() override {
        logger->add(capture);
    }
    void TearDown() override {
        // Work still queued refers to the fixture through the environment's lambdas, so it is run
        // while the members they use exist.
        settle();
    }

    // `adjust` changes the environment the fixture wires before the manager is made.
    std::shared_ptr<app::PEPStateManager> make(const std::function<void(app::PEPStateManager::Environment&)>& adjust = {}) {
        app::PEPStateManager::Environment env;
        env.connected = [this] { return world.connected; };
        env.pepStateInfo = [this](const std::string& user, app::PEPStateManager::RecordCompletion done) {
            std::unique_lock lock(world.mutex);
            world.reads.push_back(user);
            if (world.holdAnswers) {
                // The answer is not looked up now: the test hands the record to the completion
                // later.
                world.held.emplace_back(user, std::move(done));
                return;
            }
            auto found = world.answers.find(user);
            auto answer = found == world.answers.end()
                              ? app::PEPStateManager::RecordResult(PepStateLoadingError::itemNotFound)
                              : found->second;
            // The lock must be gone before the completion runs. The completion may make the
            // manager read again or ask for the presence on this very thread, and std::mutex
            // cannot be locked twice by one thread.
            lock.unlock();
            done(std::move(answer));
        };
        env.ownUser = [] { return std::string("me@x"); };
        env.conversationUsers = [this] {
            std::vector<std::string> users;
            for (const auto& [user, stored] : world.conversations) users.push_back(user);
            return users;
        };
        // Background work runs at once on the calling thread, so its effects are there when the
        // manager's method returns.
        env.background = [](std::function<void()> work) { work(); };
        env.repositoryOpen = [this] { return world.repositoryOpen; };
        env.storedRecord = [this](const std::string& user) -> platform::Result<std::optional<PEPStateInfo>> {
            std::lock_guard lock(world.mutex);
            auto found = world.conversations.find(user);
            // A missing conversation is an error, unlike a conversation without a record, which
            // succeeds with nullopt.
            if (found == world.conversations.end()) return platform::Error{0, "conversationDoesNotExist"};
            return found->second;
        };
        env.storeRecord = [this](const std::string& user, const std::optional<PEPStateInfo>& info) -> platform::Result<void> {
            std::lock_guard lock(world.mutex);
            // Noted before the conversation is looked up, so a test that expects no store also
            // notices an attempt that would have failed.
            world.stores.emplace_back(user, info);
            if (!world.conversations.count(user)) return platform::Error{0, "conversationDoesNotExist"};
            world.conversations[user] = info;
            return {};
        };
        env.presenceState = [this](const std::string& user) -> std::optional<PEPState> {
            std::lock_guard lock(world.mutex);
            auto found = world.presence.find(user);
            return found == world.presence.end() ? std::nullopt : std::optional<PEPState>(found->second);
        };
        env.publishOwnStatus = [this](const PEPState& state) {
            std::lock_guard lock(world.mutex);
            world.published.push_back(state);
        };
        env.now = [this] { return wallNow(); };
        env.logger = logger;
        // The manager applies answers on the fixture's queue, which is how settle() can wait for
        // them.
        env.applyQueue = applyQueue;
        // Runs last so that a test can replace whatever was wired above, as the two-thread test
        // does with presenceState.
        if (adjust) adjust(env);
        return app::PEPStateManager::make(env);
    }
    // The wall clock follows the main loop's fake clock.
    ChatDate wallNow() const { return base + (loop->fakeClock().now() - start); }
    // Lets the queued applications and the main queue's work run.
    void settle() {
        // Applying an answer can post to the main queue, and work there can queue another
        // application. One round carries such a chain one step on each queue, so eight rounds
        // cover the short chains of these tests. The empty sync waits for what was queued before
        // it.
        for (int round = 0; round < 8; ++round) {
            applyQueue.sync([] {});
            loop->runPending();
        }
    }
    void answer(const std::string& user, app::PEPStateManager::RecordResult result) {
        std::lock_guard lock(world.mutex);
        // Replaces an earlier answer and, unlike operator[], needs no default-constructed result
        // first.
        world.answers.insert_or_assign(user, std::move(result));
    }
    std::size_t reads(const std::string& user) {
        std::lock_guard lock(world.mutex);
        return static_cast<std::size_t>(std::count(world.reads.begin(), world.reads.end(), user));
    }
    // The user known with `info` through one applied read.
    void know(app::PEPStateManager& manager, const std::string& user, const PEPStateInfo& info) {
        // The answer stays on the scripted server after this call. Later reads, such as those
        // started by a timer, get the same record until a test sets another one.
        answer(user, info);
        manager.handlePEPStateCouldHaveChanged(user, {});
        settle();
    }

    // The order of these members matters: the loop comes from the main queue, and `start` is read
    // from the loop's clock during construction.
    testsupport::TestMainQueue mainQueue;
    std::shared_ptr<platform::ManualRunLoop> loop = mainQueue.loop();
    const platform::Clock::time_point start = loop->fakeClock().now();
    const ChatDate base = ChatDate(std::chrono::seconds(1'700'000'000));
    std::shared_ptr<apptest::LogCapture> capture = std::make_shared<apptest::LogCapture>();
    std::shared_ptr<qvlogging::Logger> logger = qvlogging::Logger::create("pep");
    platform::DispatchQueue applyQueue{"test-apply"};
    PresenceWorld world;
};

// Each error goes one of two ways. Those marked true drop the known record, publish what remains
// and clear the stored one; the others, and a missing connection, leave everything as it was.
TEST_F(PresenceManager, FailureTable) {
    using E = PepStateLoadingError;
    const struct {
        std::optional<E> error;  // none: not connected
        bool forcesUnknown;
    } rows[] = {
        {std::nullopt, false},        {E::invalidUser, true},      {E::invalidAppState, false},
        {E::notInRoster, true},       {E::wrongThread, false},     {E::itemNotFound, true},
        {E::genericPEPError, false},  {E::userMismatch, true},     {E::unexpectedError, true},
    };
    for (const auto& row : rows) {
        const std::string what = row.error ? dazererkit::name(*row.error) : "not connected";
        world.reset();
        // The conversation exists without a record, so stores succeed here, and the presence
        // differs from the record's state, so the checks can tell which of the two is shown.
        world.conversations["a@x"] = std::nullopt;
        world.presence["a@x"] = pep(K::away);
        auto manager = make();
        know(*manager, "a@x", record(pep(K::online), {}, std::nullopt, PEPPhoneState::free));
        ASSERT_EQ(manager->publisher("a@x").value(), pep(K::online)) << what;
        ASSERT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::free);
        // Loading the known state and asking for the publishers have already caused reads and
        // stores, so the checks below compare with counts taken here.
        const auto readsBefore = reads("a@x");
        const auto storesBefore = world.stores.size();

        // The connection is cut after the state has been loaded. In that row no read reaches the
        // server at all, which the check of the read count shows.
        world.connected = row.error.has_value();
        if (row.error) answer("a@x", *row.error);
        std::vector<std::optional<PEPState>> results;
        manager->handlePEPStateCouldHaveChanged("a@x", [&](std::optional<PEPState> state) { results.push_back(state); });
        settle();
        ASSERT_EQ(results.size(), 1u) << what;
        EXPECT_EQ(reads("a@x"), readsBefore + (row.error ? 1 : 0)) << what;
        EXPECT_EQ(capture->count("Error in Loading Pep State for user a@x: " + what), row.error ? 1 : 0) << what;
        if (row.forcesUnknown) {
            // Without a record the chat presence is what the user shows.
            EXPECT_EQ(results[0], pep(K::away)) << what;
            EXPECT_EQ(manager->publisher("a@x").value(), pep(K::away)) << what;
            EXPECT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::unknown) << what;
            // The stored record has to be emptied as well. Otherwise pepState could take the old
            // state back from the repository.
            EXPECT_EQ(world.stores.back(), (std::pair<std::string, std::optional<PEPStateInfo>>{"a@x", std::nullopt})) << what;
            EXPECT_EQ(manager->pepState("a@x"), pep(K::away)) << what << ": no record left";
        } else {
            // An empty result tells the caller that this read brought no new state; the publishers
            // keep their values.
            EXPECT_FALSE(results[0]) << what;
            EXPECT_EQ(manager->publisher("a@x").value(), pep(K::online)) << what;
            EXPECT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::free) << what;
            EXPECT_EQ(world.stores.size(), storesBefore) << what;
        }
        // The next row gets its own log, so its count starts at zero. The new logger takes effect
        // with the next make(), which copies it into the environment.
        capture = std::make_shared<apptest::LogCapture>();
        logger = qvlogging::Logger::create("pep");
        logger->add(capture);
    }
}

TEST_F(PresenceManager, AnUnknownRecordNeverReplacesAKnownState) {
    auto manager = make();
    world.conversations["a@x"] = std::nullopt;
    know(*manager, "a@x", record(pep(K::away), {}, std::nullopt, PEPPhoneState::call, wallNow() + 30s));
    const auto stores = world.stores.size();
    answer("a@x", record(pep(K::unknown)));
    // The outer optional tells whether the completion was called, the inner one what it received.
    // A single optional could not tell a missing call from a call with none.
    std::optional<std::optional<PEPState>> result;
    manager->handlePEPStateCouldHaveChanged("a@x", [&](std::optional<PEPState> state) { result = state; });
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result) << "the completion receives none";
    EXPECT_EQ(manager->publisher("a@x").value(), pep(K::away));
    EXPECT_EQ(world.stores.size(), stores) << "nothing stored";
    // Nor was the first record's timer dropped: it still reads at its end.
    const auto readsAfterUnknown = reads("a@x");
    // The server now has a record without a phone state, so the read at the end of the call is
    // what clears it. The call ends 30 s after the record was made, and the step below goes to 31
    // s.
    answer("a@x", record(pep(K::away)));
    loop->advance(31s);
    settle();
    EXPECT_EQ(reads("a@x"), readsAfterUnknown + 1);
    EXPECT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::unknown);
}

TEST_F(PresenceManager, TimersReadAgainAtTheEarlierEndAndOnlyForTheLatestRecord) {
    auto manager = make();
    // Phone call for 30 s, automatic dnd for 60 s: the call ends first.
    know(*manager, "a@x", record(pep(K::online), pep(K::dnd), wallNow() + 60s, PEPPhoneState::call, wallNow() + 30s));
    // The hand-set state is online, but the automatic dnd is valid for 60 s and wins until then.
    EXPECT_EQ(manager->publisher("a@x").value(), pep(K::dnd));
    EXPECT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::call);
    const auto first = reads("a@x");
    loop->advance(29s);
    settle();
    EXPECT_EQ(reads("a@x"), first);
    // The server still holds the same record: read after its call ended it
    // shows no call, and the next timer waits for the automatic end.
    loop->advance(1s + 1ms);
    // The extra millisecond brings the clock past the end of the call. At exactly 30 s the call
    // would still count as valid, because an end equal to the present moment does.
    settle();
    EXPECT_EQ(reads("a@x"), first + 1);
    EXPECT_EQ(manager->phoneStatePublisher("a@x").value(), PEPPhoneState::unknown);
    EXPECT_EQ(manager->publisher("a@x").value(), pep(K::dnd));
    // The steps add up to 29 s + 1.001 s + 30 s = 60.001 s, just past the end of the automatic
    // dnd. The third read therefore finds the hand-set online.
    loop->advance(30s);
    settle();
    EXPECT_EQ(reads("a@x"), first + 2);
    EXPECT_EQ(manager->publisher("a@x").value(), pep(K::online));

    // A record without a future end drops the pending timer.
    know(*manager, "b@x", record(pep(K::online), {}, std::nullopt, PEPPhoneState::call, wallNow() + 30s));
    know(*manager, "b@x", record(pep(K::away)));
    const auto bReads = reads("b@x");
    loop->advance(1h);
    settle();
    EXPECT_EQ(reads("b@x"), bReads);

    // An end already past schedules nothing; one three days ahead waits a
    // day at a time and reads once, when it is reached.
    know(*manager, "c@x", record(pep(K::online), pep(K::dnd), wallNow() - 1s));
    know(*manager, "d@x", record(pep(K::online), pep(K::dnd), wallNow() + 72h));
    const auto cReads = reads("c@x");
    const auto dReads = reads("d@x");
    // After 71 steps of an hour one hour is left of the 72. A timer that took one of its daily
    // waits for the end would have read by now.
    for (int hour = 0; hour < 71; ++hour) loop->advance(1h);
    settle();
    EXPECT_EQ(reads("d@x"), dReads);
    // This passes the end by one second. One more read, not three, shows that the daily waits in
    // between did not ask the server.
    loop->advance(1h + 1s);
    settle();
    EXPECT_EQ(reads("d@x"), dReads + 1);
    EXPECT_EQ(reads("c@x"), cReads);
}

TEST_F(PresenceManager, ChatPresenceCountsOnlyWhileNoRecordIsKnown) {
    auto manager = make();
    app::PresenceStateCache cache(logger, [] { return nullptr; });
    cache.setDelegate(manager);
    // Plays one chat presence of `user` through the cache to the manager and waits until it has
    // been applied.
    auto present = [&](const std::string& user, dazererkit::PresenceTypeModel type) {
        dazererkit::PresenceDataModel presence;
        presence.address = user;
        presence.addressFull = user + "/desk";
        presence.stPrType = type;
        {
            // The presence is put in place first, because the manager asks for it when the cache
            // reports the change. The inner scope gives the lock back before that, since the
            // answer takes the same mutex.
            std::lock_guard lock(world.mutex);
            world.presence[user] = app::PresenceStateCache::stateFor(type, "");
        }
        cache.updateWithPresenceData(presence);
        cache.waitForBookkeeping();
        settle();
    };
    // No record (the server has none): the chat presence is shown.
    present("a@x", dazererkit::PresenceTypeModel::away);
    EXPECT_EQ(manager->publisher("a@x").value().kind, K::away);
    // No answer is scripted for this user, so the read ends in itemNotFound and there is no record
    // to take the place of the chat presence.
    manager->handlePEPStateCouldHaveChanged("a@x", {});
    settle();
    EXPECT_EQ(manager->publisher("a@x").value().kind, K::away) << "a failed read leaves the chat presence";
    // A valid record: the chat presence changes nothing.
    know(*manager, "b@x", record(pep(K::dnd)));
    present("b@x", dazererkit::PresenceTypeModel::available);
    EXPECT_EQ(manager->publisher("b@x").value(), pep(K::dnd));
    // A record that means unknown by now: the chat presence is shown again.
    know(*manager, "c@x", record(pep(K::unknown), pep(K::dnd), wallNow() + 10s));
    // One second past the end of the dnd the record falls back to its hand-set state, which is
    // unknown. It is still the same record; time alone has changed what it means.
    loop->fakeClock().advance(11s);
    present("c@x", dazererkit::PresenceTypeModel::available);
    EXPECT_EQ(manager->publisher("c@x").value().kind, K::online);
}

TEST_F(PresenceManager, OwnStateFollowsOnTheMainQueueAfterTheOwnPublisher) {
    auto manager = make();
    std::vector<std::string> order;
    auto own = manager->publisher("me@x").subscribe([&](const PEPState& state) {
        // The unknown initial value is filtered out, so the list holds the same entries whether or
        // not subscribing delivers the current value.
        if (!(state == pep(K::unknown))) order.push_back("user " + app::debugDescription(state));
    });
    // The test pumps the loop itself, so the main queue's work runs on this thread.
    auto mainThread = std::this_thread::get_id();
    bool ownOnMain = false;
    auto ownToken = manager->ownPepState.subscribe([&](const PEPState& state) {
        if (state == pep(K::unknown)) return;
        order.push_back("own " + app::debugDescription(state));
        ownOnMain = std::this_thread::get_id() == mainThread;
    });
    answer("me@x", record(pep(K::dnd, "Meeting")));
    manager->handlePEPStateCouldHaveChanged("me@x", {});
    // Only the apply queue is drained here, not the main loop. The user's publisher has changed by
    // then, while the own state is still waiting in the main queue.
    applyQueue.sync([] {});
    EXPECT_EQ(order, std::vector<std::string>{"user pep.dnd(Meeting)"}) << "the own state waits for the main queue";
    loop->runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"user pep.dnd(Meeting)", "own pep.dnd(Meeting)"}));
    EXPECT_TRUE(ownOnMain);
    // Another user's record leaves the own state.
    know(*manager, "a@x", record(pep(K::away)));
    EXPECT_EQ(manager->ownPepState.value(), pep(K::dnd, "Meeting"));
}

TEST_F(PresenceManager, OwnStateFollowsAnOwnRecordThePublisherAlreadyShows) {
    // The own chat presence reached the own publisher first (no record was
    // known yet); the record that then says the same still sets the own state.
    auto manager = make();
    app::PresenceStateCache cache(logger, [] { return nullptr; });
    cache.setDelegate(manager);
    // Computed by the cache's own rule from the same type and text, so the comparisons below cover
    // the text as well as the kind.
    const auto online = app::PresenceStateCache::stateFor(dazererkit::PresenceTypeModel::available, "Here");
    dazererkit::PresenceDataModel presence;
    presence.address = "me@x";
    presence.addressFull = "me@x/desk";
    presence.stPrType = dazererkit::PresenceTypeModel::available;
    presence.status = "Here";
    answer("me@x", PepStateLoadingError::genericPEPError);  // the publisher's first read changes nothing
    cache.updateWithPresenceData(presence);
    cache.waitForBookkeeping();
    settle();
    ASSERT_EQ(manager->publisher("me@x").value(), online);
    EXPECT_EQ(manager->ownPepState.value(), pep(K::unknown)) << "the chat presence is no own state";
    // The record equals what the publisher already shows, so the publisher's value does not
    // change. An own state that depended on such a change would stay unknown.
    know(*manager, "me@x", record(online));
    EXPECT_EQ(manager->ownPepState.value(), online);
}

TEST_F(PresenceManager, AnswersFromTheStoredRecordBeforeConnecting) {
    world.connected = false;
    world.conversations["a@x"] = record(pep(K::away, "Lunch"));
    // The fake clock has not moved yet, so the present moment is `base` and this end lies one
    // second back.
    world.conversations["b@x"] = record(pep(K::unknown), pep(K::dnd), base - 1s);  // its dnd has ended
    world.conversations["c@x"] = std::nullopt;
    world.presence["b@x"] = pep(K::online);
    auto manager = make();
    EXPECT_EQ(manager->pepState("a@x"), pep(K::away, "Lunch"));
    EXPECT_EQ(manager->pepState("b@x"), pep(K::online)) << "an ended record: the chat presence";
    EXPECT_EQ(manager->pepState("c@x"), pep(K::unknown));
    EXPECT_EQ(manager->pepState("nobody@x"), pep(K::unknown)) << "no conversation, no presence";
    EXPECT_EQ(manager->pepState(""), pep(K::unknown));
    EXPECT_TRUE(world.reads.empty()) << "not connected: nothing read";
    EXPECT_TRUE(world.stores.empty()) << "a record read back is not stored again";

    // With the repository closed only what is already known answers.
    world.repositoryOpen = false;
    // This record is added after the repository was closed and nobody has asked for it before, so
    // it is not in the cache. The record of a@x was taken into the cache by the earlier question.
    world.conversations["d@x"] = record(pep(K::dnd));
    EXPECT_EQ(manager->pepState("d@x"), pep(K::unknown));
    EXPECT_EQ(manager->pepState("a@x"), pep(K::away, "Lunch"));

    // Once connected, a new publisher reads the server.
    world.connected = true;
    answer("e@x", record(pep(K::online)));
    (void)manager->publisher("e@x");
    // The first request for the publisher starts the read; its value is there once the answer has
    // been applied, so it is asked for again after settling.
    settle();
    EXPECT_EQ(manager->publisher("e@x").value(), pep(K::online));
}

// A default status may be published only when the server has said that there is no item. If
// another error counted as "none", a status set elsewhere could be overwritten by the default.
TEST_F(PresenceManager, OwnStatusDefaultOnlyWhenTheServerHasNone) {
    using E = PepStateLoadingError;
    const struct {
        const char* what;
        bool connected;
        std::optional<app::PEPStateManager::RecordResult> answer;  // none: no item
        bool publishes;
    } rows[] = {
        {"no own item", true, std::nullopt, true},
        {"not connected", false, std::nullopt, false},
        {"generic error", true, app::PEPStateManager::RecordResult(E::genericPEPError), false},
        {"engine not ready", true, app::PEPStateManager::RecordResult(E::invalidAppState), false},
        {"a status set elsewhere", true, app::PEPStateManager::RecordResult(record(pep(K::dnd, "Away"))), false},
        {"an unknown record", true, app::PEPStateManager::RecordResult(record(pep(K::unknown))), false},
    };
    for (const auto& row : rows) {
        world.reset();
        world.connected = row.connected;
        // A row without an answer leaves the user out of the script, and the server then reports
        // itemNotFound. The row "not connected" does the same but is not allowed to get that far.
        if (row.answer) answer("me@x", *row.answer);
        auto manager = make();
        manager->updateOwnPEPStateIfNeeded(true);
        settle();
        if (row.publishes) {
            ASSERT_EQ(world.published.size(), 1u) << row.what;
            EXPECT_EQ(world.published[0], pep(K::online, framework::L10n::defaultPepStatusText()));
        } else {
            EXPECT_TRUE(world.published.empty()) << row.what;
        }
        // The check variant of the chat start only reads.
        world.published.clear();
        // In the first row the server still has no item, because publishing is recorded and not
        // fed back into the answers. The argument alone therefore decides that nothing is
        // published this time.
        manager->updateOwnPEPStateIfNeeded(false);
        settle();
        EXPECT_TRUE(world.published.empty()) << row.what;
    }
    // A known own state is only brought to ownPepState, on the main queue.
    world.reset();
    auto manager = make();
    world.conversations["me@x"] = record(pep(K::away));
    manager->updateOwnPEPStateIfNeeded(true);
    // The record is found in the repository without waiting for the server, yet the value still
    // goes through the main queue, so it is unchanged until the loop is pumped.
    EXPECT_EQ(manager->ownPepState.value(), pep(K::unknown));
    loop->runPending();
    EXPECT_EQ(manager->ownPepState.value(), pep(K::away));
}

TEST_F(PresenceManager, AnswersApplyInArrivalOrderWhicheverThreadTheyComeOn) {
    auto manager = make();
    world.holdAnswers = true;
    manager->handlePEPStateCouldHaveChanged("a@x", {});
    manager->handlePEPStateCouldHaveChanged("a@x", {});
    ASSERT_EQ(world.held.size(), 2u);
    // Each answer is taken out under the world's lock: an answer may make the
    // manager read again, which adds to the held list while it is read.
    const auto heldAnswer = [this](std::size_t index) {
        // The completion is copied while the lock is held and called by the caller after it has
        // been released, since calling it may lock the same mutex again.
        std::lock_guard lock(world.mutex);
        return world.held.at(index).second;
    };
    // Joining the first thread before the second starts fixes the arrival order: away, then dnd.
    // The later answer must win although the two come on different threads.
    std::thread([&] { heldAnswer(0)(record(pep(K::away))); }).join();
    std::thread([&] { heldAnswer(1)(record(pep(K::dnd))); }).join();
    settle();
    EXPECT_EQ(manager->publisher("a@x").value(), pep(K::dnd));
    EXPECT_EQ(manager->pepState("a@x"), pep(K::dnd));
}

// The cache reports in the order it stores; the manager, reading the plain
// chat presence from that cache (as the program's does), ends with the
// cache's state however two threads interleave.
TEST_F(PresenceManager, TwoThreadsReportingChatPresenceAtOnceLeaveTheCachesState) {
    // The cache is declared before the manager, whose environment refers to it, so it is destroyed
    // after the test has let go of the manager.
    app::PresenceStateCache cache(logger, [] { return nullptr; });
    auto manager = make([&cache](app::PEPStateManager::Environment& env) {
        env.presenceState = [&cache](const std::string& user) { return cache.state(user); };
    });
    cache.setDelegate(manager);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        for (auto type : {dazererkit::PresenceTypeModel::away, dazererkit::PresenceTypeModel::dnd})
            threads.emplace_back([&cache, type] {
                dazererkit::PresenceDataModel update;
                update.address = "b@x";
                update.addressFull = "b@x/desk";
                update.stPrType = type;
                // Two threads with 20 updates each over 50 rounds make 2000 updates for one user,
                // alternating between away and dnd in an order left to the scheduler.
                for (int step = 0; step < 20; ++step) cache.updateWithPresenceData(update);
            });
        for (auto& thread : threads) thread.join();
        // The cache's own work is finished first, then the manager's queues, so that both sides
        // are at rest when they are compared.
        cache.waitForBookkeeping();
        settle();
        // Either state may be the last one stored, so the expected value is read from the cache
        // instead of being fixed. The round's number shows how long it took to fail.
        ASSERT_EQ(manager->publisher("b@x").value(), cache.state("b@x").value()) << round;
    }
}

TEST_F(PresenceManager, DatabaseOpeningAndReloadingAll) {
    world.conversations = {{"a@x", record(pep(K::away))}, {"b@x", std::nullopt}};
    // Without a connection the states below can come from the stored records alone.
    world.connected = false;
    auto manager = make();
    manager->onDatabaseBecameAvailable();
    EXPECT_EQ(manager->cachedUsers(), (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_EQ(manager->pepState("a@x"), pep(K::away)) << "the stored record is taken into the cache";
    // Both conversations are tried, also b@x, which has no record to take over.
    EXPECT_EQ(capture->count("Will try reload from Database for "), 2);

    world.connected = true;
    answer("b@x", record(pep(K::online)));
    // This user has no conversation and is known to the manager through its cache alone, so the
    // reload has to cover both sources.
    know(*manager, "z@x", record(pep(K::dnd)));
    {
        std::lock_guard lock(world.mutex);
        // The reads made so far, among them the one for z@x, are dropped so that the list shows
        // the reload alone.
        world.reads.clear();
    }
    manager->allAppStatesCouldHaveChanged();
    settle();
    // The users a@x and b@x are both conversations and cached, yet they are read once each.
    EXPECT_EQ(world.reads, (std::vector<std::string>{"a@x", "b@x", "z@x"}));
    EXPECT_EQ(manager->publisher("b@x").value(), pep(K::online));
    EXPECT_EQ(capture->count("Did Reload all PEP States for All Conversations and Cached Objects"), 1);
}

}  // namespace
