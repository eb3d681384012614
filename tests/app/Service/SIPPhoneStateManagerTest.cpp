// Phone-state subscriptions on the fake clock against a recording SIP
// subscription link: which numbers are subscribed, the difference to the
// last reload, the 300-second repeat, the own number's state towards the
// mirrorer, and the throttled call-history reloads after a call ended.

#include <gtest/gtest.h>

#include <malloc.h>

#include <map>

#include "ServiceTestSupport.h"
#include "app/Models/Anruf/SIPPhoneStateManager.h"
#include "app/Service/ProgramCallControl.h"
#include "app/Service/QVServiceManager/KurzwahlManager.h"
#include "CallControlFakes.h"
#include "ErrorStoreForTests.h"
#include "platform/PassthroughSubject.h"

namespace {

using namespace std::chrono_literals;
using app::SIPPhoneState;
using B = sip::SIPSubscriptionManagerBuddyState;
using Target = app::PhoneStateSubscriptionLink::Target;

class RecordingSubscriptions final : public app::PhoneStateSubscriptionLink {
public:
    void defaultAccountIsRegistered(std::function<void(bool)> completion) override { completion(registered); }
    void becomeDelegate(std::weak_ptr<sip::SIPSubscriptionManagerDelegate>) override { ++delegateSets; }
    Target targetState(const std::string& number) override {
        auto it = targets.find(number);
        return it == targets.end() ? Target::disconnected : it->second;
    }
    void update(const std::string& number, Target target, std::function<void(sip::Result<void>)> completion) override {
        targets[number] = target;
        updates.emplace_back(number, target);
        completion(sip::Result<void>::success());
    }
    bool registered = true;
    int delegateSets = 0;
    std::map<std::string, Target> targets;
    std::vector<std::pair<std::string, Target>> updates;
};

class SIPPhoneStateManagerTest : public apptest::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        settings->useBusyLight.setWrappedValue(true);
        settings->mirrorOnPhoneToIM.setWrappedValue(false);
        app::SIPPhoneStateMirrorer::Environment light;
        light.light.sustain = [this](const busylight::KuandoCommand<busylight::Sustained>& c) {
            lightCommands.push_back(c == busylight::KuandoCommand<busylight::Sustained>::busy() ? "busy" : "ringing");
        };
        light.light.send = [this](const busylight::KuandoCommand<busylight::OneOff>&) { lightCommands.push_back("stop"); };
        light.settings = settings.get();
        light.logger = logger;
        app::SIPPhoneStateManager::Environment env;
        env.subscriptions = subscriptions;
        env.mirrorer = app::SIPPhoneStateMirrorer::create(light);
        env.settings = settings.get();
        env.numberSource = source.publisher();
        env.ownNumber = [] { return std::optional<std::string>("12345678901"); };
        env.isInternal = [](const std::string& n) { return n.size() <= 4; };
        env.loadCallItems = [this] { ++historyLoads; };
        env.inBackground = [this] { return background; };
        env.isSIPActive = [this] { return sipActive; };
        env.logger = logger;
        manager = app::SIPPhoneStateManager::create(env);
        loop->runPending();
        lightCommands.clear();
    }
    void TearDown() override {
        loop->runUntil([] { return false; }, 100000, std::chrono::milliseconds(50));
        loop->advance(10s);
        manager.reset();
        ServiceFixture::TearDown();
    }
    std::set<std::string> subscribedNow() {
        std::set<std::string> out;
        for (const auto& [number, target] : subscriptions->targets)
            if (target == Target::connectedInForeground) out.insert(number);
        return out;
    }

    std::shared_ptr<RecordingSubscriptions> subscriptions = std::make_shared<RecordingSubscriptions>();
    // One set, as a sender hands it on.
    void send(std::set<std::string> numbers) {
        source.send({std::make_shared<const std::set<std::string>>(std::move(numbers))});
    }

    platform::PassthroughSubject<app::SIPPhoneStateManager::NumberSets> source;
    std::shared_ptr<app::SIPPhoneStateManager> manager;
    std::vector<std::string> lightCommands;
    int historyLoads = 0;
    bool background = false;
    bool sipActive = true;
};

TEST_F(SIPPhoneStateManagerTest, WantedNumbersAreFilteredAndTheOwnNumberAlwaysSubscribed) {
    send({"201", "", "0301234", "+4930", "*77123456", "123456"});
    loop->advance(100ms);
    EXPECT_EQ(subscribedNow(), (std::set<std::string>{"201", "*77123456", "12345678901"}));
    EXPECT_EQ(manager->value("201"), SIPPhoneState::offline);       // subscribed, no report yet
    EXPECT_EQ(manager->value("9999"), SIPPhoneState::alien);       // asked for, never subscribed
    EXPECT_EQ(manager->value("0301234"), SIPPhoneState::alien);

    // An equal set asks for nothing; a smaller one moves the dropped number to disconnected.
    send({"201", "", "0301234", "+4930", "*77123456", "123456"});
    const auto before = subscriptions->updates.size();
    loop->advance(100ms);
    EXPECT_EQ(subscriptions->updates.size(), before);
    send({"*77123456"});
    loop->advance(100ms);
    EXPECT_EQ(subscriptions->targets["201"], Target::disconnected);
    EXPECT_EQ(manager->subscribedNumbers(), (std::set<std::string>{"*77123456", "12345678901"}));
}

// A company's speed dial sends tens of thousands of numbers, in the sets
// their senders keep: the manager reads those sets between reloads instead
// of keeping a copy, and its subscribed numbers cost a string each, not a
// set node.
TEST_F(SIPPhoneStateManagerTest, LargeSetsOfNumbersAreReadWhereTheSenderKeepsThem) {
    auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    auto numbers = [](const std::string& prefix, int count) {
        auto made = std::make_shared<std::set<std::string>>();
        for (int i = 0; i < count; ++i) made->insert(prefix + std::to_string(1000000 + i));
        return made;
    };
    // Outside numbers, none of them wanted, beside two wanted ones.
    const long long empty = heapInUse();
    auto outside = numbers("0301", 50000);
    outside->insert("201");
    const app::SIPPhoneStateManager::NumberSet speedDial = outside;
    const long long oneSet = heapInUse() - empty;
    const app::SIPPhoneStateManager::NumberSet handles =
        std::make_shared<const std::set<std::string>>(std::set<std::string>{"*77123456"});
    source.send({speedDial, handles});
    loop->advance(100ms);
    ASSERT_EQ(subscribedNow(), (std::set<std::string>{"201", "*77123456", "12345678901"}));
    const double kept = double(heapInUse() - empty - oneSet) / double(oneSet);
    std::cerr << "the manager keeps " << kept << " sets of the numbers beside the sender's\n";
    EXPECT_LT(kept, 0.3) << "a copy of the sets sent is kept";
    // The kept sets are still the ones a repeat reloads from.
    subscriptions->targets.clear();
    manager->initiateReload(0.1, std::nullopt);
    loop->advance(100ms);
    EXPECT_EQ(subscribedNow(), (std::set<std::string>{"201", "*77123456", "12345678901"}));
}

// Tens of thousands of subscribed numbers keep their states in one table; a
// number gets a publisher only while somebody watches it, and a watcher sees
// the subscription's offline and every report after it.
TEST_F(SIPPhoneStateManagerTest, SubscribedNumbersCostLittleEachAndOnlyWatchedOnesHaveAPublisher) {
    auto heapInUse = [] {
        const auto info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    constexpr int kCount = 50000;
    auto many = std::make_shared<std::set<std::string>>();
    for (int i = 0; i < kCount; ++i) many->insert("*77" + std::to_string(100000 + i));
    const app::SIPPhoneStateManager::NumberSet speedDial = many;

    std::vector<SIPPhoneState> seen;
    auto early = manager->publisher("*77100007").sink([&](SIPPhoneState s) { seen.push_back(s); });
    capture->setOutputLevel(qvlogging::LogLevel::error);  // the per-number lines would weigh more than the table
    const long long before = heapInUse();
    source.send({speedDial});
    loop->advance(100ms);
    ASSERT_EQ(manager->subscribedNumbers().size(), std::size_t(kCount + 1));
    subscriptions->targets.clear();
    subscriptions->updates = {};
    const double perNumber = double(heapInUse() - before) / kCount;
    std::cerr << "the manager keeps " << perNumber << " bytes a subscribed number\n";
    EXPECT_LT(perNumber, 140.0) << "a publisher is kept for each subscribed number";  // about 86 now, 316 with one each
    EXPECT_EQ(manager->watchedNumberCount(), 1u);

    manager->didChange(B::unavailable, "*77100007");
    manager->didChange(B::available, "*77100008");  // nobody watches it: read, not published
    EXPECT_EQ(seen, (std::vector<SIPPhoneState>{SIPPhoneState::alien, SIPPhoneState::offline,
                                                SIPPhoneState::unavailable}));
    EXPECT_EQ(manager->value("*77100008"), SIPPhoneState::available);

    // A second watcher shares the publisher and starts from the current state.
    std::vector<SIPPhoneState> second;
    auto late = manager->publisher("*77100007").sink([&](SIPPhoneState s) { second.push_back(s); });
    EXPECT_EQ(second, std::vector<SIPPhoneState>{SIPPhoneState::unavailable});
    EXPECT_EQ(manager->watchedNumberCount(), 1u);
    early.cancel();
    manager->didChange(B::available, "*77100007");
    EXPECT_EQ(second.back(), SIPPhoneState::available);
    EXPECT_EQ(seen.size(), 3u);

    // Once nobody watches, the next report lets the publisher go; the state stays readable.
    late.cancel();
    manager->didChange(B::unavailable, "*77100007");
    EXPECT_EQ(manager->watchedNumberCount(), 0u);
    EXPECT_EQ(manager->value("*77100007"), SIPPhoneState::unavailable);

    // A number dropped from the subscriptions keeps its last state, as before.
    send({"201"});
    loop->advance(100ms);
    EXPECT_EQ(manager->value("*77100007"), SIPPhoneState::unavailable);
    EXPECT_EQ(manager->value("201"), SIPPhoneState::offline);
}

TEST_F(SIPPhoneStateManagerTest, ReloadRepeatsEvery300SecondsButNotFromTheBackgroundOrUnregistered) {
    send({"201"});
    loop->advance(100ms);
    subscriptions->targets.clear();
    loop->advance(299s);
    EXPECT_TRUE(subscriptions->targets.empty());
    loop->advance(1s);
    EXPECT_EQ(subscribedNow(), (std::set<std::string>{"201", "12345678901"}));

    background = true;
    manager->initiateReload(0.1, std::nullopt);
    subscriptions->targets.clear();
    loop->advance(400s);
    EXPECT_TRUE(subscriptions->targets.empty());

    background = false;
    subscriptions->registered = false;
    manager->initiateReload(0.1, std::nullopt);
    loop->advance(100ms);
    EXPECT_TRUE(subscriptions->targets.empty());
    EXPECT_GE(capture->count("Account has no registration will Wait for Account Registration"), 1);
}

// The speed dial's numbers can arrive before the line is active, while the
// program is in the background or before the account is registered: the
// reload the registration (or the return to the foreground) makes then
// subscribes them. The sender hands an equal set on only once.
TEST_F(SIPPhoneStateManagerTest, NumbersThatArriveBeforeTheLineCanSubscribeAreSubscribedByTheNextReload) {
    struct Case {
        const char* what;
        bool sipActive, background, registered;
    };
    for (const Case c : {Case{"the line not active yet", false, false, true}, Case{"in the background", true, true, true},
                         Case{"not registered yet", true, false, false}}) {
        sipActive = c.sipActive;
        background = c.background;
        subscriptions->registered = c.registered;
        subscriptions->targets.clear();
        send({"201", "202"});
        loop->advance(100ms);
        EXPECT_TRUE(subscriptions->targets.empty()) << c.what;

        sipActive = true;
        background = false;
        subscriptions->registered = true;
        manager->initiateReload(0.1, std::nullopt);  // as a registration does
        loop->advance(100ms);
        EXPECT_EQ(subscribedNow(), (std::set<std::string>{"201", "202", "12345678901"})) << c.what;
        send({});  // the next case's set differs from the last one sent
        loop->advance(100ms);
    }
}

TEST_F(SIPPhoneStateManagerTest, OwnNumberDrivesTheOwnStateTheMirrorerAndTheHistoryReloads) {
    send({"201"});
    loop->advance(100ms);
    std::vector<SIPPhoneState> own;
    auto token = manager->ownPhoneStatePublisher().sink([&](SIPPhoneState s) { own.push_back(s); });

    manager->didChange(B::ringing, "12345678901");
    manager->didChange(B::unavailable, "12345678901");  // answered: no history reload
    EXPECT_EQ(manager->mirrorer().isonPhone(), dazererkit::PEPPhoneState::call);
    manager->didChange(B::available, "12345678901");
    EXPECT_EQ(own, (std::vector<SIPPhoneState>{SIPPhoneState::offline, SIPPhoneState::ringing,
                                               SIPPhoneState::unavailable, SIPPhoneState::available}));
    EXPECT_EQ(lightCommands, (std::vector<std::string>{"ringing", "busy", "stop"}));
    EXPECT_EQ(manager->value("12345678901"), SIPPhoneState::available);

    // A second call end within the second reloads nothing more.
    manager->didChange(B::unavailable, "12345678901");
    manager->didChange(B::available, "12345678901");
    ASSERT_TRUE(loop->runUntil([&] { return capture->count("[PhoneState] Handle Call Ended .") == 1; }));
    loop->runUntil([] { return false; }, 100000, std::chrono::milliseconds(50));
    loop->advance(999ms);
    EXPECT_EQ(historyLoads, 0);
    loop->advance(1ms);
    EXPECT_EQ(historyLoads, 1);
    loop->advance(1s);
    EXPECT_EQ(historyLoads, 2);
    loop->advance(2500ms);
    EXPECT_EQ(historyLoads, 3);
    loop->advance(10s);
    EXPECT_EQ(historyLoads, 3);
    EXPECT_EQ(capture->count("[PhoneState] Handle Call Ended ->"), 2);

    // Another number's report changes only its own publisher.
    manager->didChange(B::unknown, "201");
    EXPECT_EQ(manager->value("201"), SIPPhoneState::alien);
    EXPECT_EQ(manager->ownPhoneState(), SIPPhoneState::available);
}

// The program's call control feeds its manager the internal numbers of the
// cached speed-dial keys (never an external one) beside the own number.
TEST_F(SIPPhoneStateManagerTest, ProgramCallControlSubscribesTheInternalSpeedDialNumbers) {
    auto service = app::QVServiceManager::create(environment());
    auto key = [](std::int64_t button, std::string number, bool intern) {
        framework::Kurzwahl::LocalSerializationModel model;
        model.buttonID = button;
        model.name = "Key " + number;
        model.number = std::move(number);
        model.isIntern = intern;
        return framework::Kurzwahl::make(model);
    };
    service->kurzwahlManager().setLastCachedKurzwahl(app::KurzwahlManager::Keys{key(1, "22", true), key(2, "0301234567", false)});
    auto programSubscriptions = std::make_shared<RecordingSubscriptions>();
    auto errors = apptest::makeErrorStore(settings, logger, center);
    app::ProgramCallControl::Options options;
    options.service = service;
    options.settings = settings.get();
    options.errors = errors.get();
    options.alerts = std::make_shared<apptest::RecordingAlerts>();
    options.subscriptions = programSubscriptions;
    options.isSIPActive = [] { return true; };
    options.ownNumber = [] { return std::optional<std::string>("201"); };
    options.light.sustain = [](const auto&) {};
    options.light.send = [](const auto&) {};
    options.logger = logger;
    auto control = app::ProgramCallControl::make(options);
    loop->runPending();
    loop->advance(200ms);
    std::set<std::string> subscribed;
    for (const auto& [number, target] : programSubscriptions->targets)
        if (target == Target::connectedInForeground) subscribed.insert(number);
    EXPECT_EQ(subscribed, (std::set<std::string>{"201", "22"}));
    EXPECT_EQ(control->phoneStates()->value("22"), SIPPhoneState::offline);
}

}  // namespace
